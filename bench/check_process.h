#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <benchmark/benchmark.h>

// The checker as an author runs it, shared by the benchmark programs that time it.

// The locales the checker is timed in: its messages in English or in Japanese.
inline const QString english_locale = QStringLiteral("C.UTF-8");
inline const QString japanese_locale = QStringLiteral("ja_JP.UTF-8");

// A program with these arguments, without a display, in `locale`, its output
// thrown away: its exit status, or -1 when it did not finish on its own.
inline int run_program(const QString& program, const QStringList& arguments, const QString& locale = english_locale)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), locale);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// The checker that the benchmarks run: the one built beside them, or the one
// VELMORA_CHECK names (to time another build in the same run).
inline QString checker_binary()
{
    const QString named = qEnvironmentVariable("VELMORA_CHECK");
    return named.isEmpty() ? QStringLiteral(VELMORA_CHECK_BINARY) : named;
}

// velmora-check with these arguments as an author runs it.
inline int run_checker(const QStringList& arguments, const QString& locale = english_locale)
{
    return run_program(checker_binary(), arguments, locale);
}

// velmora-check with these arguments each iteration, from start to exit; a
// run that fails or finds an error ends the benchmark.
inline void time_checker(benchmark::State& state, const QStringList& arguments,
                         const QString& locale = english_locale)
{
    for (auto _ : state) {
        if (run_checker(arguments, locale) != 0) {
            state.SkipWithError("velmora-check did not finish cleanly");
            break;
        }
    }
}

// The reference for a check of `file`, timed the same way: the command that
// the load's budget measures against, iconv converting the file whole.
inline void time_iconv(benchmark::State& state, const QString& file)
{
    for (auto _ : state) {
        if (run_program(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                                  QStringLiteral("UTF-16LE"), file})
            != 0) {
            state.SkipWithError("iconv did not finish cleanly");
            break;
        }
    }
}
