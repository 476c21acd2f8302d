// The line list and the line grammar. Loading the large generated script
// (1,000,000 lines, 70 MB: one strict UTF-8 pass with the line starts, the
// label index, the runs of passed-over lines) beside decoding the same bytes
// from UTF-8 to UTF-16 with iconv; the UTF-8 pass alone, vectorised and
// plain; and on a script of varied lines, normalising and splitting every
// entry and the label search.
#include "bench_options.h"
#include "generated_inputs.h"
#include "scenario_file.h"

#include "script/line_grammar.h"
#include "script/line_scan.h"
#include "script/scenario.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

bench_options options;

int scenario_lines() { return options.small ? 20'000 : 1'000'000; }

// The large script of the load figures.
const QByteArray& large_bytes()
{
    static const QByteArray bytes = bench_inputs::rainy_scenario(scenario_lines());
    return bytes;
}

// Varied lines: commands of every kind, labels, escapes.
const QByteArray& scenario_bytes()
{
    static const QByteArray bytes = bench_inputs::long_scenario(scenario_lines());
    return bytes;
}

// The large script written to a file, for the benchmark that reads it as start-up does.
const QString& large_path()
{
    static QTemporaryDir dir;
    static const QString path = write_scenario_file(dir, large_bytes());
    return path;
}

const velmora::scenario& loaded_scenario()
{
    static const auto list = [] {
        QString error;
        auto loaded = velmora::scenario::from_bytes(scenario_bytes(), &error);
        if (!loaded) {
            std::fprintf(stderr, "generated scenario does not load: %s\n", qPrintable(error));
            std::abort();
        }
        return std::make_unique<velmora::scenario>(std::move(*loaded));
    }();
    return *list;
}

void set_bytes_processed(benchmark::State& state)
{
    state.SetBytesProcessed(qint64(state.iterations()) * large_bytes().size());
    state.counters["lines"] = scenario_lines();
    state.counters["MB"] = double(large_bytes().size()) / 1e6;
}

// iconv(3) from UTF-8 to UTF-16LE over the whole buffer, strict: it stops at
// the first invalid sequence, as the load does. `out` is made large enough
// and written once before the timing, so that only the conversion is timed,
// not fresh pages. Gives false when it fails.
bool iconv_utf16(const QByteArray& bytes, std::vector<char>& out)
{
    iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    if (converter == iconv_t(-1))
        return false;
    char* in = const_cast<char*>(bytes.constData());
    size_t in_left = size_t(bytes.size());
    char* to = out.data();
    size_t out_left = out.size();
    const size_t result = iconv(converter, &in, &in_left, &to, &out_left);
    iconv_close(converter);
    return result != size_t(-1) && in_left == 0;
}

// The iconv command's work without its process: the bytes in memory, the
// output buffer already touched.
void reference_iconv_bytes(benchmark::State& state)
{
    std::vector<char> out(size_t(large_bytes().size()) * 2 + 16, 1);
    for (auto _ : state) {
        if (!iconv_utf16(large_bytes(), out)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes_processed(state);
}
BENCHMARK(reference_iconv_bytes)->Unit(benchmark::kMillisecond);

// The load from bytes in memory: the UTF-8 pass with the line starts (in a
// fresh list each time, as at start-up), the label index, the runs.
void load_from_bytes(benchmark::State& state)
{
    for (auto _ : state) {
        QString error;
        auto list = velmora::scenario::from_bytes(large_bytes(), &error);
        if (!list) {
            state.SkipWithError("the generated scenario does not load");
            break;
        }
        benchmark::DoNotOptimize(list->size());
    }
    set_bytes_processed(state);
}
BENCHMARK(load_from_bytes)->Unit(benchmark::kMillisecond);

// The UTF-8 pass with the line starts alone, into a list already large enough.
void line_starts(benchmark::State& state)
{
    const auto* data = reinterpret_cast<const unsigned char*>(large_bytes().constData());
    const auto size = size_t(large_bytes().size());
    velmora::line_scan::offsets starts;
    starts.reserve(size / 12 + 16);
    for (auto _ : state) {
        starts.clear();
        const bool valid = state.range(0) ? velmora::line_scan::find_line_starts(data, size, starts)
                                          : velmora::line_scan::find_line_starts_plain(data, 0, size, starts);
        if (!valid) {
            state.SkipWithError("the generated scenario is not UTF-8");
            break;
        }
        benchmark::DoNotOptimize(starts.data());
    }
    set_bytes_processed(state);
    state.counters["vectorised"] = state.range(0) && velmora::line_scan::vectorised();
}
BENCHMARK(line_starts)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What start-up does: scenario::load_file on "scenario.txt", a fresh buffer
// for the file each time (the file itself is in the system's cache).
void load_file(benchmark::State& state)
{
    time_load_file(state, large_path());
    set_bytes_processed(state);
}
BENCHMARK(load_file)->Unit(benchmark::kMillisecond);

// Every entry normalised, its kind told and, for a command line, split into fields:
// what stepping through the whole script costs before any command is carried out.
void normalise_and_split_every_entry(benchmark::State& state)
{
    const velmora::scenario& list = loaded_scenario();
    for (auto _ : state) {
        qsizetype commands = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::string_view line = velmora::normalise(list.line(i));
            if (velmora::kind_of(line) == velmora::line_kind::command) {
                const velmora::fields f = velmora::split_fields(line);
                commands += f.count;
            }
        }
        benchmark::DoNotOptimize(commands);
    }
    state.SetItemsProcessed(qint64(state.iterations()) * list.size());
}
BENCHMARK(normalise_and_split_every_entry)->Unit(benchmark::kMillisecond);

// The text of every text line decoded to UTF-16, "\n" escapes made breaks.
void decode_every_text_line(benchmark::State& state)
{
    const velmora::scenario& list = loaded_scenario();
    for (auto _ : state) {
        qsizetype characters = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::string_view line = velmora::normalise(list.line(i));
            if (velmora::kind_of(line) == velmora::line_kind::text)
                characters += velmora::decode_text(line).size();
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(qint64(state.iterations()) * list.size());
}
BENCHMARK(decode_every_text_line)->Unit(benchmark::kMillisecond);

// The label near the end, and a name that no label line carries.
void label_search(benchmark::State& state)
{
    const velmora::scenario& list = loaded_scenario();
    const std::string_view name = state.range(0) ? std::string_view(bench_inputs::far_label)
                                                 : std::string_view("無い名前");
    for (auto _ : state)
        benchmark::DoNotOptimize(list.find_label(name));
    if (list.find_label(name).has_value() != bool(state.range(0)))
        state.SkipWithError("the label search gives the wrong answer");
}
BENCHMARK(label_search)->ArgName("found")->Arg(1)->Arg(0);

} // namespace

int main(int argc, char** argv)
{
    options = bench_options::take(&argc, argv);
    if (!options.write_dir.empty()) {
        QFile file(QDir(QString::fromLocal8Bit(options.write_dir.c_str())).filePath(QStringLiteral("scenario.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(large_bytes()) != large_bytes().size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        return 0;
    }
    return run_benchmarks(&argc, argv);
}
