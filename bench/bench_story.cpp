// The author's views of a story as whole processes, beside the plain check of
// the same file: the story map of a branching story of 2,000 scenes, and the
// picture of a line near the end of the 1,000,000-line script. The map is also
// timed in process, without the load.
#include "bench_options.h"
#include "generated_inputs.h"
#include "scenario_file.h"
#include "check_process.h"

#include "check/paths.h"
#include "script/line_grammar.h"
#include "script/scenario.h"
#include "views/story_map.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

bench_options options;

int story_scenes() { return options.small ? 60 : 2'000; }
int large_lines() { return options.small ? 20'000 : 1'000'000; }

const QString& story_path()
{
    static QTemporaryDir dir;
    static const QString path = write_scenario_file(dir, bench_inputs::branching_story(story_scenes()));
    return path;
}

const QString& large_path()
{
    static QTemporaryDir dir;
    static const QString path = write_scenario_file(dir, bench_inputs::rainy_scenario(large_lines()));
    return path;
}

// The last text line of the large script, 1-based: a line near its end.
qsizetype last_text_line()
{
    QString error;
    auto list = velmora::scenario::load_file(large_path(), &error);
    for (qsizetype i = list ? list->size() - 1 : 0; i-- > 0;) {
        if (velmora::kind_of(velmora::normalise(list->line(i))) == velmora::line_kind::text)
            return i + 1;
    }
    return 0;
}

QString folder_of(const QString& path) { return QFileInfo(path).path(); }

void map_program(benchmark::State& state)
{
    time_checker(state, {QStringLiteral("--map"), folder_of(story_path())});
}
BENCHMARK(map_program)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the plain check of the same story.
void check_program_story(benchmark::State& state) { time_checker(state, {folder_of(story_path())}); }
BENCHMARK(check_program_story)->Unit(benchmark::kMillisecond)->UseRealTime();

// The exploration and the map with its DOT text, on the loaded story.
void map_loaded(benchmark::State& state)
{
    QString error;
    auto list = velmora::scenario::load_file(story_path(), &error);
    if (!list) {
        state.SkipWithError("the generated story does not load");
        return;
    }
    for (auto _ : state) {
        velmora::play_paths paths(*list);
        paths.explore();
        benchmark::DoNotOptimize(velmora::dot_text(velmora::make_story_map(*list, paths)).size());
    }
}
BENCHMARK(map_loaded)->Unit(benchmark::kMillisecond)->UseRealTime();

void shot_program(benchmark::State& state)
{
    static const qsizetype line = last_text_line();
    QTemporaryDir out;
    time_checker(state, {QStringLiteral("--shot"), QString::number(line), QStringLiteral("-o"),
                         out.filePath(QStringLiteral("shot.png")), folder_of(large_path())});
    state.counters["line"] = double(line);
}
BENCHMARK(shot_program)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the plain check of the same file.
void check_program_large(benchmark::State& state) { time_checker(state, {folder_of(large_path())}); }
BENCHMARK(check_program_large)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    options = bench_options::take(&argc, argv);
    QCoreApplication app(argc, argv);
    if (!options.write_dir.empty()) {
        const QDir dir(QString::fromLocal8Bit(options.write_dir.c_str()));
        QFile file(dir.filePath(QStringLiteral("scenario.txt")));
        const QByteArray bytes = bench_inputs::branching_story(story_scenes());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        return 0;
    }
    return run_benchmarks(&argc, argv);
}
