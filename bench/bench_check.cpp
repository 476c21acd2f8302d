// The checker on the generated 1,000,000-line scenario: the whole program as an
// author runs it (a process, timed from start to exit), the check alone on the
// loaded line list, and beside them the player's load of the same file.
#include "bench_options.h"
#include "generated_inputs.h"
#include "scenario_file.h"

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

// velmora-check FOLDER, without a display, from start to exit.
void check_program(benchmark::State& state)
{
    const QString folder = scenario_folder();
    for (auto _ : state) {
        if (run_checker(QStringLiteral(VELMORA_CHECK_BINARY), folder) != 0) {
            state.SkipWithError("velmora-check did not finish cleanly");
            break;
        }
    }
    set_bytes_processed(state);
}
BENCHMARK(check_program)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the player's start-up load of the same file.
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int app_argc = 1;
    QApplication app(app_argc, argv);
    velmora::stage::use_default_font();
    return run_benchmarks(&argc, argv);
}
