// The checker on the generated 1,000,000-line scenario: the whole program as an
// author runs it (a process, timed from start to exit) beside iconv on the
// same file, timed the same way; the check alone on the loaded line list, and
// the player's load of the same file. Then the same on a story of 20,000
// choice groups, and on a script of 5,000 labels and 5,000 jumps to names
// near them, each of which gets a "did you mean".
#include "bench_options.h"
#include "generated_inputs.h"
#include "scenario_file.h"
#include "check_process.h"

#include "check/checker.h"
#include "check/measures.h"
#include "script/scenario.h"
#include "stage/stage.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

bench_options options;

int scenario_lines() { return options.small ? 20'000 : 1'000'000; }

const QString& scenario_path()
{
    static QTemporaryDir dir;
    static const QString path = write_scenario_file(dir, bench_inputs::long_scenario(scenario_lines()));
    return path;
}

// The folder holding the generated scenario.txt.
QString scenario_folder() { return QFileInfo(scenario_path()).path(); }

void set_bytes_processed(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * QFileInfo(scenario_path()).size());
}

int near_misses() { return options.small ? 500 : 5'000; }

const QString& near_miss_path()
{
    static QTemporaryDir dir;
    static const QString path = write_scenario_file(dir, bench_inputs::near_miss_scenario(near_misses()));
    return path;
}


void check_program(benchmark::State& state)
{
    time_checker(state, {scenario_folder()});
    set_bytes_processed(state);
}
BENCHMARK(check_program)->Unit(benchmark::kMillisecond)->UseRealTime();

void reference_iconv(benchmark::State& state)
{
    time_iconv(state, scenario_path());
    set_bytes_processed(state);
}
BENCHMARK(reference_iconv)->Unit(benchmark::kMillisecond)->UseRealTime();

// velmora-check on a script of the same length with a warning on every 8th
// line: what the findings add to the check.
const QString& findings_path()
{
    static QTemporaryDir dir;
    static const QString path = write_scenario_file(dir, bench_inputs::findings_scenario(scenario_lines()));
    return path;
}

void check_program_findings(benchmark::State& state)
{
    time_checker(state, {QFileInfo(findings_path()).path()});
}
BENCHMARK(check_program_findings)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the findings and the summary in Japanese, beside the English.
// The script holds a finding on every 8th line but the first and the last
// (124,999 of 1,000,000 lines), and each must come out in Japanese.
void check_program_findings_japanese(benchmark::State& state)
{
    QProcess once;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LANG"), japanese_locale);
    once.setProcessEnvironment(env);
    once.start(checker_binary(), {QFileInfo(findings_path()).path()});
    once.waitForFinished(-1);
    const QByteArray out = once.readAllStandardOutput();
    if (out.count('\n') != (scenario_lines() - 2) / 8 || !out.contains("というラベル行がない")) {
        state.SkipWithError("the findings are not the generated script's, in Japanese");
        return;
    }
    time_checker(state, {QFileInfo(findings_path()).path()}, japanese_locale);
}
BENCHMARK(check_program_findings_japanese)->Unit(benchmark::kMillisecond)->UseRealTime();

void reference_iconv_findings(benchmark::State& state) { time_iconv(state, findings_path()); }
BENCHMARK(reference_iconv_findings)->Unit(benchmark::kMillisecond)->UseRealTime();

// velmora-check on a story of 20,000 choice groups with jumps between them,
// every one of which a play reaches.
const QString& choice_story_path()
{
    static QTemporaryDir dir;
    static const QString path = write_scenario_file(dir, bench_inputs::choice_story(options.small ? 500 : 20'000));
    return path;
}

void check_program_choice_story(benchmark::State& state)
{
    time_checker(state, {QFileInfo(choice_story_path()).path()});
}
BENCHMARK(check_program_choice_story)->Unit(benchmark::kMillisecond)->UseRealTime();

void reference_iconv_choice_story(benchmark::State& state) { time_iconv(state, choice_story_path()); }
BENCHMARK(reference_iconv_choice_story)->Unit(benchmark::kMillisecond)->UseRealTime();

void check_program_near_misses(benchmark::State& state)
{
    time_checker(state, {QFileInfo(near_miss_path()).path()});
}
BENCHMARK(check_program_near_misses)->Unit(benchmark::kMillisecond)->UseRealTime();

void reference_iconv_near_misses(benchmark::State& state) { time_iconv(state, near_miss_path()); }
BENCHMARK(reference_iconv_near_misses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The player's start-up load of the same file, in process.
void player_load_near_misses(benchmark::State& state) { time_load_file(state, near_miss_path()); }
BENCHMARK(player_load_near_misses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The player's start-up load of the same file, in process.
void player_load(benchmark::State& state)
{
    time_load_file(state, scenario_path());
    set_bytes_processed(state);
}
BENCHMARK(player_load)->Unit(benchmark::kMillisecond)->UseRealTime();

// The check alone, on the loaded line list, with the player's font and decoder.
void check_loaded(benchmark::State& state)
{
    QString error;
    auto list = velmora::scenario::load_file(scenario_path(), &error);
    if (!list) {
        state.SkipWithError("the generated scenario does not load");
        return;
    }
    const QString previous = QDir::currentPath();
    QDir::setCurrent(scenario_folder());
    velmora::text_measure text(QApplication::font());
    velmora::caption_measure captions;
    const velmora::check_tools tools = velmora::player_tools(text, captions);
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::check_script(*list, tools).size());
    QDir::setCurrent(previous);
    set_bytes_processed(state);
}
BENCHMARK(check_loaded)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    options = bench_options::take(&argc, argv);
    // --write DIR: the near-miss script as DIR/scenario.txt, to time the command by hand.
    if (!options.write_dir.empty()) {
        const QDir dir(QString::fromLocal8Bit(options.write_dir.c_str()));
        QFile file(dir.filePath(QStringLiteral("scenario.txt")));
        const QByteArray bytes = bench_inputs::near_miss_scenario(near_misses());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int app_argc = 1;
    QApplication app(app_argc, argv);
    velmora::stage::use_default_font();
    return run_benchmarks(&argc, argv);
}
