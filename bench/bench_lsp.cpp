// The language server on generated scripts of 100,000 and 1,000,000 lines, as
// an editor drives it: velmora-check --lsp as a process, from a message sent
// to the diagnostics read back. Beside it the reference that an author would
// run instead, velmora-check on the same file, from start to exit.
#include "bench_options.h"
#include "generated_inputs.h"
#include "scenario_file.h"
#include "check_process.h"

#include "lsp/framing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>
#include <memory>

namespace {

bench_options options;

// A scenario in which every line is reached: the generated long script
// without its first line's jump to the end, so that every text line is
// measured and every line is on a path (about one finding in 64 lines); or,
// with `findings`, the script with a warning on every 8th line.
enum class script_kind { few_findings, many_findings };

struct script_file {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;

    script_file(int lines, script_kind kind)
    {
        if (kind == script_kind::many_findings) {
            bytes = bench_inputs::findings_scenario(lines);
        } else {
            bytes = bench_inputs::long_scenario(lines);
            bytes.replace(0, bytes.indexOf('\n'), "はじまり");
        }
        path = write_scenario_file(dir, bytes);
    }
};

script_file& script_of(int lines, script_kind kind = script_kind::few_findings)
{
    static std::map<std::pair<int, script_kind>, std::unique_ptr<script_file>> made;
    auto& file = made[{lines, kind}];
    if (!file)
        file = std::make_unique<script_file>(lines, kind);
    return *file;
}

int lines_of(const benchmark::State& state) { return options.small ? 2'000 : int(state.range(0)); }

// velmora-check --lsp with a client's side of the framing.
class server_process {
public:
    server_process()
    {
        process_.start(checker_binary(), {QStringLiteral("--lsp")});
        process_.waitForStarted(-1);
        request(QStringLiteral("initialize"), QJsonObject{{QStringLiteral("capabilities"), QJsonObject{}}});
        send(QJsonObject{{QStringLiteral("method"), QStringLiteral("initialized")}, {QStringLiteral("params"), QJsonObject{}}});
    }

    ~server_process()
    {
        request(QStringLiteral("shutdown"), QJsonObject{});
        send(QJsonObject{{QStringLiteral("method"), QStringLiteral("exit")}});
        process_.waitForFinished(-1);
    }

    static QByteArray framed(QJsonObject message)
    {
        message.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
        return velmora::lsp::frame(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }

    void send(const QJsonObject& message) { process_.write(framed(message)); }
    void send_framed(const QByteArray& message) { process_.write(message); }

    QJsonObject receive() { return QJsonDocument::fromJson(receive_body()).object(); }

    // The next message as it came, not yet parsed; empty when the server stopped.
    QByteArray receive_body()
    {
        for (;;) {
            if (auto body = reader_.next())
                return *body;
            if (!process_.waitForReadyRead(-1))
                return {};
            const QByteArray bytes = process_.readAllStandardOutput();
            reader_.feed(bytes.constData(), bytes.size());
        }
    }

    // The response to the request, once it comes.
    QJsonObject request(const QString& method, const QJsonObject& params)
    {
        send(QJsonObject{{QStringLiteral("id"), ++last_id_}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}});
        for (;;) {
            QJsonObject m = receive();
            if (m.isEmpty() || m.value(QStringLiteral("id")).toInt() == last_id_)
                return m;
        }
    }

    QJsonObject text_document() const { return QJsonObject{{QStringLiteral("uri"), uri_}}; }

    // The count of the next diagnostics published. With `timer`, `arrived`
    // receives its time when the message had come whole, before the client
    // parses it: what the server takes, apart from the client's own work.
    qsizetype diagnostics(const QElapsedTimer* timer = nullptr, qint64* arrived = nullptr)
    {
        for (;;) {
            const QByteArray body = receive_body();
            const qint64 now = timer ? timer->nsecsElapsed() : 0;
            const QJsonObject m = QJsonDocument::fromJson(body).object();
            if (m.isEmpty())
                return -1;
            if (m.value(QStringLiteral("method")) == QLatin1String("textDocument/publishDiagnostics")) {
                if (arrived)
                    *arrived = now;
                return m.value(QStringLiteral("params")).toObject().value(QStringLiteral("diagnostics")).toArray().size();
            }
        }
    }

    // The didOpen message, made before it is timed: the client's own work is not the server's.
    QByteArray open_message(const QString& path, const QByteArray& text)
    {
        uri_ = QUrl::fromLocalFile(path).toString();
        const QJsonObject item{{QStringLiteral("uri"), uri_},
                               {QStringLiteral("languageId"), QStringLiteral("velmora")},
                               {QStringLiteral("version"), 1},
                               {QStringLiteral("text"), QString::fromUtf8(text)}};
        return framed(QJsonObject{{QStringLiteral("method"), QStringLiteral("textDocument/didOpen")},
                                  {QStringLiteral("params"), QJsonObject{{QStringLiteral("textDocument"), item}}}});
    }

    void open(const QString& path, const QByteArray& text) { send_framed(open_message(path, text)); }

    // Replaces the whole of line `line`, `length` UTF-16 units long, with `text`.
    void change_line(int line, int length, const QString& text) { send_framed(change_line_message(line, length, text)); }
    QByteArray change_line_message(int line, int length, const QString& text)
    {
        const QJsonObject range{
            {QStringLiteral("start"), QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), 0}}},
            {QStringLiteral("end"), QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), length}}}};
        return framed(QJsonObject{
            {QStringLiteral("method"), QStringLiteral("textDocument/didChange")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri_}, {QStringLiteral("version"), ++version_}}},
                         {QStringLiteral("contentChanges"), QJsonArray{QJsonObject{{QStringLiteral("range"), range}, {QStringLiteral("text"), text}}}}}}});
    }

    // The most memory the server has held so far, in bytes (Linux); 0 elsewhere.
    qint64 peak_resident() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& row : status.readAll().split('\n')) {
            if (row.startsWith("VmHWM:"))
                return row.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return 0;
    }

private:
    QProcess process_;
    velmora::lsp::frame_reader reader_;
    int last_id_ = 0;
    int version_ = 1;
    QString uri_;
};

// From didOpen to the first diagnostics come whole, a fresh server each time.
void time_open(benchmark::State& state, script_kind kind)
{
    const script_file& file = script_of(lines_of(state), kind);
    for (auto _ : state) {
        server_process server;
        const QByteArray message = server.open_message(file.path, file.bytes);
        QElapsedTimer timer;
        timer.start();
        server.send_framed(message);
        qint64 arrived = 0;
        const qsizetype found = server.diagnostics(&timer, &arrived);
        state.SetIterationTime(double(arrived) * 1e-9);
        if (found < 0) {
            state.SkipWithError("the server gave no diagnostics");
            break;
        }
    }
}
void lsp_open(benchmark::State& state) { time_open(state, script_kind::few_findings); }
BENCHMARK(lsp_open)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// One line in the middle changed and changed back, from didChange to the
// diagnostics come whole (the client's parse of them, in this client's JSON
// reader, is the median `client_parse_ms` beside it); and the server's peak
// memory after it all, beside that of a server with a one-line script.
void time_change(benchmark::State& state, script_kind kind)
{
    const int lines = lines_of(state);
    const script_file& file = script_of(lines, kind);
    server_process server;
    server.open(file.path, file.bytes);
    server.diagnostics();
    const int line = lines / 2;
    const QString texts[] = {QStringLiteral("書き直した一行。"), QStringLiteral("#jump どこにもない")};
    int shown = 0;
    std::vector<double> times;
    std::vector<double> parse_times;
    QString current = QString::fromUtf8(file.bytes.split('\n').value(line));
    for (auto _ : state) {
        const QString next = texts[shown++ % 2];
        QElapsedTimer timer;
        timer.start();
        server.change_line(line, int(current.size()), next);
        qint64 arrived = 0;
        const qsizetype found = server.diagnostics(&timer, &arrived);
        const qint64 parsed = timer.nsecsElapsed();
        state.SetIterationTime(double(arrived) * 1e-9);
        times.push_back(double(arrived) * 1e-6);
        parse_times.push_back(double(parsed - arrived) * 1e-6);
        current = next;
        if (found < 0) {
            state.SkipWithError("the server gave no diagnostics");
            break;
        }
    }
    qint64 baseline = 0;
    {
        QTemporaryDir dir;
        const QByteArray one_line("#end\n");
        server_process small;
        small.open(write_scenario_file(dir, one_line), one_line);
        small.diagnostics();
        baseline = small.peak_resident();
    }
    std::sort(times.begin(), times.end());
    std::sort(parse_times.begin(), parse_times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["client_parse_ms"] = parse_times[parse_times.size() / 2];
    }
    const double megabyte = 1024.0 * 1024.0;
    state.counters["file_MB"] = double(file.bytes.size()) / megabyte;
    state.counters["peak_MB"] = double(server.peak_resident()) / megabyte;
    state.counters["one_line_peak_MB"] = double(baseline) / megabyte;
    state.counters["added_x_file"] = double(server.peak_resident() - baseline) / double(file.bytes.size());
    state.counters["peak_x_file"] = double(server.peak_resident()) / double(file.bytes.size());
}
void lsp_change(benchmark::State& state) { time_change(state, script_kind::few_findings); }
BENCHMARK(lsp_change)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

// The reference: velmora-check FOLDER on the same file, start to exit.
void time_check_program(benchmark::State& state, script_kind kind)
{
    const script_file& file = script_of(lines_of(state), kind);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (run_checker({QFileInfo(file.path).path()}) < 0) {
            state.SkipWithError("velmora-check did not finish");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
}
void check_program(benchmark::State& state) { time_check_program(state, script_kind::few_findings); }
BENCHMARK(check_program)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The same three on the script with a warning on every 8th line: the
// findings' own cost, beside the figures above.
void lsp_open_findings(benchmark::State& state) { time_open(state, script_kind::many_findings); }
BENCHMARK(lsp_open_findings)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void lsp_change_findings(benchmark::State& state) { time_change(state, script_kind::many_findings); }
BENCHMARK(lsp_change_findings)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

void check_program_findings(benchmark::State& state) { time_check_program(state, script_kind::many_findings); }
BENCHMARK(check_program_findings)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The views an editor shows beside the text, asked for right after a change,
// on a branching story of about 10,000 lines: the picture of its first text
// line, of the last line (a play of thousands of presses), and the story map;
// from didChange to the answer. Beside them the references, velmora-check
// --shot LINE and --map on the same file, start to exit.
struct story_file {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    int last_line = 0; // 0-based, the "#end"

    story_file()
    {
        bytes = bench_inputs::branching_story(options.small ? 460 : 2300);
        path = write_scenario_file(dir, bytes);
        last_line = int(bytes.count('\n')) - 1;
    }
};

story_file& story()
{
    static story_file made;
    return made;
}

enum view_kind { first_line_shot, last_line_shot, whole_map };

void lsp_view_after_change(benchmark::State& state)
{
    const story_file& file = story();
    const auto kind = view_kind(state.range(0));
    server_process server;
    server.open(file.path, file.bytes);
    server.diagnostics();
    const int line = kind == first_line_shot ? 1 : file.last_line;
    const QJsonObject params{{QStringLiteral("textDocument"), server.text_document()},
                             {QStringLiteral("position"),
                              QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), 0}}}};
    const QString method = kind == whole_map ? QStringLiteral("velmora/map") : QStringLiteral("velmora/shot");
    // The text of line 2, "場面0の二行目です。\\n改行もあります。", changed and changed back.
    const QString texts[] = {QStringLiteral("場面0の二行目です。"), QStringLiteral("場面0の二行目です。\\n改行もあります。")};
    int shown = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        server.change_line(2, int(texts[(shown + 1) % 2].size()), texts[shown % 2]);
        ++shown;
        const QJsonObject answer = server.request(method, params);
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        const QJsonObject result = answer.value(QStringLiteral("result")).toObject();
        if (!result.contains(QStringLiteral("image")) && !result.contains(QStringLiteral("dot"))) {
            state.SkipWithError("the server gave no view");
            break;
        }
        server.diagnostics();
    }
    state.counters["lines"] = file.last_line + 1;
}
BENCHMARK(lsp_view_after_change)
    ->Arg(first_line_shot)
    ->Arg(last_line_shot)
    ->Arg(whole_map)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The references: --shot of the same lines and --map, start to exit.
void check_program_view(benchmark::State& state)
{
    const story_file& file = story();
    const auto kind = view_kind(state.range(0));
    QTemporaryDir out;
    const QString folder = QFileInfo(file.path).path();
    const QString line = QString::number(kind == first_line_shot ? 2 : file.last_line + 1);
    const QStringList arguments = kind == whole_map
        ? QStringList{QStringLiteral("--map"), folder}
        : QStringList{QStringLiteral("--shot"), line, QStringLiteral("-o"), out.filePath(QStringLiteral("shot.png")), folder};
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (run_checker(arguments) != 0) {
            state.SkipWithError("velmora-check did not finish cleanly");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
}
BENCHMARK(check_program_view)
    ->Arg(first_line_shot)
    ->Arg(last_line_shot)
    ->Arg(whole_map)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A play in the editor on the same story, started at a line halfway (the
// first a play stops at from there), then from the request to its answer:
// one input (a press, or the first choice when the buttons stand), "back"
// after an input, and beside them a fresh velmora/shot of the line the play
// stands at, as the preview asks for it. A play that ends starts again,
// outside the clock.
enum play_timed { play_input, play_back, shot_of_play_line };

class story_play {
public:
    explicit story_play(server_process& server) : server_(server)
    {
        for (int line = story().last_line / 2; line < story().last_line && play_.isEmpty(); ++line) {
            const QJsonObject screen = server_.request(QStringLiteral("velmora/play/start"),
                                                       QJsonObject{{QStringLiteral("textDocument"), server_.text_document()},
                                                                   {QStringLiteral("line"), line}})
                                           .value(QStringLiteral("result"))
                                           .toObject();
            play_ = screen.value(QStringLiteral("play")).toString();
            screen_ = screen;
            start_line_ = line;
        }
    }

    bool made() const { return !play_.isEmpty(); }
    int start_line() const { return start_line_; }
    const QJsonObject& screen() const { return screen_; }

    // The input the play waits for: a press, or the first choice standing.
    QJsonValue next_input() const
    {
        const QJsonArray buttons = screen_.value(QStringLiteral("buttons")).toArray();
        if (screen_.value(QStringLiteral("advancing")).toBool() || buttons.isEmpty())
            return QStringLiteral("press");
        return QJsonObject{{QStringLiteral("choice"), buttons.first().toObject().value(QStringLiteral("row"))}};
    }

    // Gives `input`; false when the answer is no screen.
    bool give(const QJsonValue& input)
    {
        screen_ = server_.request(QStringLiteral("velmora/play/input"),
                                  QJsonObject{{QStringLiteral("play"), play_}, {QStringLiteral("input"), input}})
                      .value(QStringLiteral("result"))
                      .toObject();
        return screen_.contains(QStringLiteral("image"));
    }

    void restart_if_ended()
    {
        if (screen_.value(QStringLiteral("ended")).toBool())
            give(QStringLiteral("restart"));
    }

private:
    server_process& server_;
    QString play_;
    QJsonObject screen_;
    int start_line_ = -1;
};

void lsp_play(benchmark::State& state)
{
    const story_file& file = story();
    const auto timed = play_timed(state.range(0));
    server_process server;
    server.open(file.path, file.bytes);
    server.diagnostics();
    story_play play(server);
    if (!play.made()) {
        state.SkipWithError("no play stops at a line after the middle");
        return;
    }
    std::vector<double> times;
    qint64 image_bytes = 0;
    for (auto _ : state) {
        play.restart_if_ended();
        QElapsedTimer timer;
        bool answered = false;
        if (timed == play_input) {
            const QJsonValue input = play.next_input();
            timer.start();
            answered = play.give(input);
        } else if (timed == play_back) {
            play.give(play.next_input());
            timer.start();
            answered = play.give(QStringLiteral("back"));
            play.give(play.next_input());
        } else {
            play.give(play.next_input());
            const QJsonObject params{
                {QStringLiteral("textDocument"), server.text_document()},
                {QStringLiteral("position"),
                 QJsonObject{{QStringLiteral("line"), play.screen().value(QStringLiteral("line"))},
                             {QStringLiteral("character"), 0}}}};
            timer.start();
            const QJsonObject shot = server.request(QStringLiteral("velmora/shot"), params)
                                         .value(QStringLiteral("result"))
                                         .toObject();
            answered = shot.contains(QStringLiteral("image"));
            image_bytes = shot.value(QStringLiteral("image")).toString().size() * 3 / 4;
        }
        const qint64 took = timer.nsecsElapsed();
        state.SetIterationTime(double(took) * 1e-9);
        times.push_back(double(took) * 1e-6);
        // The picture the timed answer carried: the shot's, or the play's screen.
        if (timed != shot_of_play_line)
            image_bytes = play.screen().value(QStringLiteral("image")).toString().size() * 3 / 4;
        if (!answered) {
            state.SkipWithError("the server gave no picture");
            break;
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["max_ms"] = times.back();
    }
    state.counters["lines"] = file.last_line + 1;
    state.counters["start_line"] = play.start_line() + 1;
    state.counters["image_KB"] = double(image_bytes) / 1024.0;
    // The stops of the play from the top: what "back" plays again.
    state.counters["stops"] = double(play.screen().value(QStringLiteral("path")).toArray().size());
}
BENCHMARK(lsp_play)
    ->Arg(play_input)
    ->Arg(play_back)
    ->Arg(shot_of_play_line)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

// A folder of `pictures` pictures of 64 x 64 and a script that shows each
// beside a line of text, then ends: no finding.
struct picture_folder {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    QString changed; // the picture the notices name
    int lines = 0;

    explicit picture_folder(int pictures)
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        for (int i = 0; i < pictures; ++i) {
            const QString name = QStringLiteral("p%1.png").arg(i);
            image.save(dir.filePath(name));
            bytes += "#back " + name.toUtf8() + "\n" + QStringLiteral("絵の%1枚目。\n").arg(i + 1).toUtf8();
        }
        bytes += "#end\n";
        lines = 2 * pictures + 1;
        changed = dir.filePath(QStringLiteral("p0.png"));
        path = write_scenario_file(dir, bytes);
    }
};

// The editor's notices that a picture changed, `changes` of them for one
// picture (as a watcher tells of a file a tool writes again and again), then
// an edit: from the first byte sent to the diagnostics of the edit, on a
// script of 200 pictures. Beside it the reference: the same changes in one
// notice. `publishes` counts the diagnostics sent on the way.
void time_notices(benchmark::State& state, bool in_one_notice)
{
    const int changes = options.small ? 200 : int(state.range(0));
    static picture_folder folder(200);
    server_process server;
    server.open(folder.path, folder.bytes);
    if (server.diagnostics() != 0) {
        state.SkipWithError("the script of pictures has findings");
        return;
    }
    const QJsonObject change{{QStringLiteral("uri"), QUrl::fromLocalFile(folder.changed).toString()},
                             {QStringLiteral("type"), 2}};
    const auto notice = [](const QJsonArray& changes) {
        return server_process::framed(QJsonObject{{QStringLiteral("method"), QStringLiteral("workspace/didChangeWatchedFiles")},
                                                  {QStringLiteral("params"), QJsonObject{{QStringLiteral("changes"), changes}}}});
    };
    QByteArray storm;
    if (in_one_notice) {
        QJsonArray all;
        for (int i = 0; i < changes; ++i)
            all.append(change);
        storm = notice(all);
    } else {
        const QByteArray one = notice(QJsonArray{change});
        storm.reserve(one.size() * changes);
        for (int i = 0; i < changes; ++i)
            storm += one;
    }
    // The last line, "#end", and a jump to no label in turn; the findings of
    // each are counted once before the clock runs, to tell its diagnostics.
    const int last = folder.lines - 1;
    const QString texts[] = {QStringLiteral("#jump どこにもない"), QStringLiteral("#end")};
    qsizetype findings_of[2] = {0, 0};
    QString current = QStringLiteral("#end");
    for (int i = 0; i < 2; ++i) {
        server.change_line(last, int(current.size()), texts[i]);
        findings_of[i] = server.diagnostics();
        current = texts[i];
    }
    if (findings_of[0] == findings_of[1] || findings_of[0] < 0 || findings_of[1] < 0) {
        state.SkipWithError("the edits do not change the findings");
        return;
    }
    int shown = 0;
    std::vector<double> times;
    double publishes = 0;
    for (auto _ : state) {
        const qsizetype expected = findings_of[shown % 2];
        const QString next = texts[shown++ % 2];
        const QByteArray edit = server.change_line_message(last, int(current.size()), next);
        QElapsedTimer timer;
        timer.start();
        server.send_framed(storm + edit);
        qint64 arrived = 0;
        qsizetype found = -1;
        int read = 0;
        // Diagnostics sent before the edit was taken in are not its own.
        do {
            found = server.diagnostics(&timer, &arrived);
            ++read;
        } while (found >= 0 && found != expected);
        state.SetIterationTime(double(arrived) * 1e-9);
        times.push_back(double(arrived) * 1e-6);
        publishes += read;
        current = next;
        if (found < 0) {
            state.SkipWithError("the server gave no diagnostics");
            break;
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["publishes"] = publishes / double(times.size());
    }
    state.counters["changes"] = changes;
    state.counters["notices"] = in_one_notice ? 1 : changes;
    state.counters["pictures"] = 200;
}
void lsp_file_notices(benchmark::State& state) { time_notices(state, false); }
BENCHMARK(lsp_file_notices)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
void lsp_file_notice_one(benchmark::State& state) { time_notices(state, true); }
BENCHMARK(lsp_file_notice_one)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    options = bench_options::take(&argc, argv);
    QCoreApplication app(argc, argv);
    // --write DIR: the scripts as DIR/100000/scenario.txt and DIR/1000000/scenario.txt,
    // and those with many findings as DIR/findings-100000/... and DIR/findings-1000000/...
    if (!options.write_dir.empty()) {
        for (const script_kind kind : {script_kind::few_findings, script_kind::many_findings}) {
            for (const int lines : {100'000, 1'000'000}) {
                const QString dir = QString::fromStdString(options.write_dir) + QLatin1Char('/')
                    + (kind == script_kind::many_findings ? QStringLiteral("findings-") : QString())
                    + QString::number(lines);
                QDir().mkpath(dir);
                QFile::remove(dir + QStringLiteral("/scenario.txt"));
                QFile::copy(script_of(lines, kind).path, dir + QStringLiteral("/scenario.txt"));
            }
        }
        return 0;
    }
    return run_benchmarks(&argc, argv);
}
