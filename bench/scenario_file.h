#pragma once

#include "script/scenario.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

// The generated scenario as a file, and its load as start-up does it: shared
// by the benchmark programs that time the load of a file.

// Writes `bytes` as scenario.txt into `dir`; gives the file's path.
inline QString write_scenario_file(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("scenario.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

// scenario::load_file on `path` each iteration, a fresh buffer for the file
// each time (the file itself is in the system's cache).
inline void time_load_file(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        QString error;
        auto list = velmora::scenario::load_file(path, &error);
        if (!list) {
            state.SkipWithError("the generated scenario does not load");
            break;
        }
        benchmark::DoNotOptimize(list->size());
    }
}

// velmora-check FOLDER as an author runs it, without a display: its exit
// status, or -1 when it did not finish on its own.
inline int run_checker(const QString& binary, const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(binary, {folder});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
