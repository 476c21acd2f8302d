// One press on the message box, from the press to the repainted window, for the
// steps that could grow with the script: a run through many command lines, a
// jump to a label near the end of a 1,000,000-line script, a text line of
// 2,000,000 characters (mixed text, and one character over and over) beside a
// short one; a line that is one cluster of 300,000 combining marks, and one of
// 40 clusters of 3,000 before text that wraps, beside the toolkit drawing them;
// making and taking away a group of choice buttons, small and large.
// And "#back" with a 900 x 460 PNG beside decoding that PNG alone, and the load
// of a large GIF beside decoding that GIF alone.
#include "bench_options.h"
#include "generated_inputs.h"
#include "picture_writer.h"

#include "picture/picture_file.h"
#include "player/player.h"
#include "script/scenario.h"
#include "stage/message_box.h"
#include "stage/picture_surface.h"
#include "stage/stage.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

bench_options options;

// A stage with a player over a generated script, the window shown.
struct played_script {
    velmora::stage stage;
    std::unique_ptr<velmora::player> player;
    QStringList reports;

    explicit played_script(const QByteArray& bytes)
    {
        QString error;
        auto list = velmora::scenario::from_bytes(bytes, &error);
        if (!list) {
            std::fprintf(stderr, "generated script does not load: %s\n", qPrintable(error));
            std::abort();
        }
        player = std::make_unique<velmora::player>(stage, std::move(*list),
                                                   [this](const QString& r) { reports.append(r); });
        stage.show();
        QCoreApplication::processEvents();
    }

    // A left press on the message box from the top of the script, and the
    // window painted as the next frame shows it.
    void press_from_top()
    {
        player->start();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(stage.message(), &press);
        stage.window()->repaint();
    }
};

// Built on first use and kept for the later runs; emptied before the application ends.
std::map<std::string, std::unique_ptr<played_script>> played_scripts;

played_script& script_for(const std::string& name, const std::function<QByteArray()>& make)
{
    auto& slot = played_scripts[name];
    if (!slot)
        slot = std::make_unique<played_script>(make());
    return *slot;
}

// Runs one press per iteration and checks once that it ended where it should.
void run_presses(benchmark::State& state, played_script& script, qsizetype expected_line,
                 const QString& expected_start)
{
    for (auto _ : state)
        script.press_from_top();
    const QString shown = script.stage.message()->text();
    if (script.player->current_line() != expected_line || !shown.startsWith(expected_start)
        || !script.reports.isEmpty()) {
        std::fprintf(stderr, "ended at line %lld (expected %lld), showing \"%s\"; %s\n",
                     qint64(script.player->current_line()), qint64(expected_line),
                     qPrintable(shown.left(40)), qPrintable(script.reports.join(QLatin1Char(' '))));
        state.SkipWithError("the press did not end where it should");
    }
}

int command_lines() { return options.small ? 2'000 : 100'000; }
int scenario_lines() { return options.small ? 20'000 : 1'000'000; }
int long_line_characters() { return options.small ? 20'000 : 2'000'000; }

void press_through_command_lines(benchmark::State& state)
{
    played_script& script =
        script_for("commands", [] { return bench_inputs::command_run(command_lines()); });
    run_presses(state, script, command_lines() + 1, QStringLiteral("コマンドの列"));
    state.counters["command_lines"] = command_lines();
}
BENCHMARK(press_through_command_lines)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void press_jumping_near_the_end(benchmark::State& state)
{
    played_script& script =
        script_for("long", [] { return bench_inputs::long_scenario(scenario_lines()); });
    // The label line is the 11th line from the end, "#end" the last line, and then
    // comes the end entry; the press stops after the text line below the label.
    const qsizetype label = script.player->script().size() - 12;
    run_presses(state, script, label + 2, QString());
    state.counters["lines"] = scenario_lines();
}
BENCHMARK(press_jumping_near_the_end)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The large script of the load figures: "#jump far" on its first line, the
// label ten lines before the end.
void press_jumping_across_the_large_script(benchmark::State& state)
{
    played_script& script =
        script_for("large", [] { return bench_inputs::rainy_scenario(scenario_lines()); });
    const qsizetype label = script.player->script().size() - 12;
    run_presses(state, script, label + 2, QStringLiteral("彼女は"));
    state.counters["lines"] = scenario_lines();
}
BENCHMARK(press_jumping_across_the_large_script)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A press that shows a short text line.
void press_showing_a_text_line(benchmark::State& state)
{
    played_script& script = script_for("text", [] { return QByteArray("雨はまだ止みそうにない。\n#end\n"); });
    run_presses(state, script, 1, QStringLiteral("雨は"));
}
BENCHMARK(press_showing_a_text_line)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void press_showing_a_long_line(benchmark::State& state)
{
    played_script& script =
        script_for("long line", [] { return bench_inputs::long_line(long_line_characters()); });
    run_presses(state, script, 1, QString());
    if (script.stage.message()->shown_lines().size() != velmora::message_box::rows)
        state.SkipWithError("the long line does not fill the box");
    state.counters["characters"] = long_line_characters();
}
BENCHMARK(press_showing_a_long_line)->Unit(benchmark::kMillisecond);

// A plain text press, beside which the long lines are measured.
void press_showing_a_short_line(benchmark::State& state)
{
    played_script& script =
        script_for("short line", [] { return QByteArray("雨はまだ止みそうにない。\n#end\n"); });
    run_presses(state, script, 1, QStringLiteral("雨は"));
}
BENCHMARK(press_showing_a_short_line)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One character over and over: every box line is full and nothing breaks it.
void press_showing_one_character_repeated(benchmark::State& state)
{
    played_script& script = script_for("repeated character", [] {
        return QString(long_line_characters(), QChar(0x9577)).toUtf8() + "\n#end\n"; // 長
    });
    run_presses(state, script, 1, QStringLiteral("長長"));
    if (script.stage.message()->shown_lines().size() != velmora::message_box::rows)
        state.SkipWithError("the long line does not fill the box");
    state.counters["characters"] = long_line_characters();
}
BENCHMARK(press_showing_one_character_repeated)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int cluster_marks() { return options.small ? 3'000 : 300'000; }

// "a" and a run of combining acute accents: one grapheme cluster as long as
// the line, which no break can split.
QString one_cluster() { return QStringLiteral("a") + QString(cluster_marks(), QChar(0x0301)); }

// A press that shows that cluster, beside the toolkit laying out and drawing
// the same text once.
void press_showing_one_cluster(benchmark::State& state)
{
    played_script& script = script_for("one cluster", [] { return one_cluster().toUtf8() + "\n#end\n"; });
    run_presses(state, script, 1, QStringLiteral("a\u0301"));
    if (script.stage.message()->shown_lines() != QStringList{one_cluster()})
        state.SkipWithError("the box does not show the cluster on one line");
    state.counters["characters"] = double(one_cluster().size());
}
BENCHMARK(press_showing_one_cluster)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The reference: the text wrapped at the box's width and drawn into an image
// of the box's size in one call, as a label would show it.
void run_reference_qt(benchmark::State& state, const QString& text)
{
    velmora::stage::use_default_font();
    const QFont font = QApplication::font();
    const QSize size = velmora::message_box_size(font);
    QImage image(size, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, velmora::message_box_wrap_width(font), size.height()),
                         Qt::TextWrapAnywhere, text);
    }
    state.counters["characters"] = double(text.size());
}

void reference_qt_one_cluster(benchmark::State& state) { run_reference_qt(state, one_cluster()); }
BENCHMARK(reference_qt_one_cluster)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// 40 long clusters, then 400 "z" that wrap into the rows below them: each row
// is laid out to find its break and measured alone.
QString clusters_then_text()
{
    const QString cluster = QStringLiteral("a") + QString(cluster_marks() / 100, QChar(0x0301));
    return cluster.repeated(40) + QString(400, QLatin1Char('z'));
}

void press_showing_clusters_then_text(benchmark::State& state)
{
    played_script& script =
        script_for("clusters then text", [] { return clusters_then_text().toUtf8() + "\n#end\n"; });
    run_presses(state, script, 1, QStringLiteral("a\u0301"));
    if (script.stage.message()->shown_lines().size() != velmora::message_box::rows)
        state.SkipWithError("the text after the clusters does not fill the box");
    state.counters["characters"] = double(clusters_then_text().size());
}
BENCHMARK(press_showing_clusters_then_text)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void reference_qt_clusters_then_text(benchmark::State& state) { run_reference_qt(state, clusters_then_text()); }
BENCHMARK(reference_qt_clusters_then_text)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A press through `count` "#branch" lines read on, then a text line: a button
// for each, all in row 1 or each in a row of its own.
QByteArray branch_run(int count, bool one_row)
{
    QByteArray out;
    out.reserve(qsizetype(count) * 24 + 64);
    for (int i = 0; i < count; ++i)
        out += "#branch " + QByteArray::number(one_row ? 1 : i + 1) + " A L x\n";
    out += "選んで。\n## L\n選んだ。\n#end\n";
    return out;
}

played_script& buttons_script(int count, bool one_row)
{
    return script_for("buttons " + std::to_string(count) + (one_row ? " in one row" : " in rows"),
                      [=] { return branch_run(count, one_row); });
}

// A press as the event loop handles it: the press, then the events it posted
// (the new buttons' polish and update requests first, the frame's paint last).
void press_in_event_loop(played_script& script)
{
    script.player->start();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(script.stage.message(), &press);
    QCoreApplication::sendPostedEvents();
}

// The choice press on the first button as the window system delivers it (the
// button takes the focus and is the widget under the mouse), handled in the
// same way; the buttons are deleted among the posted events.
void press_first_choice(played_script& script)
{
    QTest::mouseClick(script.player->branch().front(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    // Outside a running loop deleteLater waits for this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool choice_went_through(const played_script& script)
{
    return script.player->branch().empty() && script.reports.isEmpty()
        && script.stage.message()->text() == QStringLiteral("選んだ。")
        && script.stage.window()->findChildren<QPushButton*>().isEmpty();
}

void set_button_counters(benchmark::State& state, int count)
{
    state.counters["buttons"] = count;
    state.counters["per_button"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Making the buttons: the press that reads the "#branch" lines, painted.
// Arguments: the number of buttons; 1 for all in row 1, 0 for a row each.
void making_buttons(benchmark::State& state)
{
    const int count = int(state.range(0));
    played_script& script = buttons_script(count, state.range(1) != 0);
    bool made = true;
    for (auto _ : state) {
        press_in_event_loop(script);
        state.PauseTiming();
        made = made && script.player->branch().size() == size_t(count);
        press_first_choice(script);
        state.ResumeTiming();
    }
    if (!made || !choice_went_through(script))
        state.SkipWithError("the buttons were not made and taken away");
    set_button_counters(state, count);
}

// Removing them: the choice press, the buttons deleted, the window painted.
void removing_buttons(benchmark::State& state)
{
    const int count = int(state.range(0));
    played_script& script = buttons_script(count, state.range(1) != 0);
    bool removed = true;
    for (auto _ : state) {
        state.PauseTiming();
        press_in_event_loop(script);
        state.ResumeTiming();
        press_first_choice(script);
        removed = removed && choice_went_through(script);
    }
    if (!removed)
        state.SkipWithError("the buttons were not taken away");
    set_button_counters(state, count);
}
// A small group and a large one, to show that a button costs the same whatever the count.
void register_button_benchmarks()
{
    const std::vector<int64_t> counts = options.small ? std::vector<int64_t>{20, 200}
                                                      : std::vector<int64_t>{2'500, 20'000};
    for (auto* run : {benchmark::RegisterBenchmark("making_buttons", making_buttons),
                      benchmark::RegisterBenchmark("removing_buttons", removing_buttons)}) {
        run->ArgNames({"buttons", "one_row"})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
        for (const int64_t count : counts)
            for (const int64_t one_row : {1, 0})
                run->Args({count, one_row});
    }
}

// The working directory for the picture benchmarks, holding background.png.
const QTemporaryDir& picture_folder()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        const bool saved = bench_inputs::background(900, 460).save(dir.filePath(QStringLiteral("background.png")), "PNG");
        return saved && QDir::setCurrent(dir.path());
    }();
    if (!written) {
        std::fprintf(stderr, "cannot write the background picture\n");
        std::abort();
    }
    return dir;
}

void set_picture_counters(benchmark::State& state)
{
    state.counters["file_KB"] = double(QFileInfo(QStringLiteral("background.png")).size()) / 1024;
}

// Qt's PNG decoder alone on the same file.
void reference_qt_png_decode(benchmark::State& state)
{
    picture_folder();
    for (auto _ : state) {
        QImageReader reader(QStringLiteral("background.png"));
        const QImage image = reader.read();
        if (image.isNull()) {
            state.SkipWithError("the picture does not decode");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    set_picture_counters(state);
}
BENCHMARK(reference_qt_png_decode)->Unit(benchmark::kMillisecond);

// "#back background.png" as a step carries it out: the surface emptied, the file
// read, checked and decoded, held and placed.
void back_command(benchmark::State& state)
{
    picture_folder();
    velmora::stage stage;
    const velmora::back_form line = velmora::read_back(velmora::split_fields("#back background.png"));
    for (auto _ : state) {
        try {
            stage.back(line);
        } catch (const velmora::step_failure& failure) {
            state.SkipWithError(qPrintable(failure.what));
            break;
        }
    }
    if (stage.bgimg().size() != QSize(900, 460) || stage.canvas()->pictures().size() != 1)
        state.SkipWithError("the background is not on the surface");
    set_picture_counters(state);
}
BENCHMARK(back_command)->Unit(benchmark::kMillisecond);

// The picture's file checks and decoding alone, without the surface.
void load_picture(benchmark::State& state)
{
    picture_folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::load_picture(QStringLiteral("background.png")).constBits());
    set_picture_counters(state);
}
BENCHMARK(load_picture)->Unit(benchmark::kMillisecond);

// A large GIF: the drawn background at four times the window's size on a side,
// written as the project's writer writes it (one code a pixel, so that the
// walk of its codes before decoding has the most codes to walk).
QSize large_gif_size() { return options.small ? QSize(180, 92) : QSize(3600, 1840); }

void write_large_gif()
{
    picture_folder();
    static const bool written = picture_writer::save(
        picture_writer::gif(bench_inputs::background(large_gif_size().width(), large_gif_size().height())),
        QStringLiteral("large.gif"));
    if (!written) {
        std::fprintf(stderr, "cannot write the GIF picture\n");
        std::abort();
    }
}

void set_gif_counters(benchmark::State& state)
{
    state.counters["file_KB"] = double(QFileInfo(QStringLiteral("large.gif")).size()) / 1024;
    state.counters["megapixels"] = double(large_gif_size().width()) * large_gif_size().height() / 1e6;
}

// Qt's GIF decoder alone on the same file.
void reference_qt_gif_decode(benchmark::State& state)
{
    write_large_gif();
    for (auto _ : state) {
        QImageReader reader(QStringLiteral("large.gif"));
        const QImage image = reader.read();
        if (image.isNull()) {
            state.SkipWithError("the picture does not decode");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    set_gif_counters(state);
}
BENCHMARK(reference_qt_gif_decode)->Unit(benchmark::kMillisecond);

// The GIF's file checks, the walk of its pixel data and its decoding.
void load_gif_picture(benchmark::State& state)
{
    write_large_gif();
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(velmora::load_picture(QStringLiteral("large.gif")).constBits());
        } catch (const velmora::step_failure& failure) {
            state.SkipWithError(qPrintable(failure.what));
            break;
        }
    }
    set_gif_counters(state);
}
BENCHMARK(load_gif_picture)->Unit(benchmark::kMillisecond);

// A press whose step puts up the background and shows a text line, painted.
void press_with_back_and_text(benchmark::State& state)
{
    picture_folder();
    played_script& script = script_for("back", [] {
        return QByteArray("#back background.png\n背景の前に一行。\n#end\n");
    });
    run_presses(state, script, 2, QStringLiteral("背景の前"));
}
BENCHMARK(press_with_back_and_text)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    options = bench_options::take(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_button_benchmarks();
    const int status = run_benchmarks(&argc, argv);
    played_scripts.clear();
    return status;
}
