#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <benchmark/benchmark.h>

// The checker as an author runs it, shared by the benchmark programs that time it.

// velmora-check with these arguments, without a display, from start to exit.
inline void time_checker(benchmark::State& state, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral(VELMORA_CHECK_BINARY), arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            state.SkipWithError("velmora-check did not finish cleanly");
            break;
        }
    }
}

