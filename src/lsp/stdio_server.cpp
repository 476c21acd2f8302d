#include "lsp/stdio_server.h"

#include "check/measures.h"
#include "lsp/framing.h"
#include "lsp/server.h"
#include "script/line_grammar.h"
#include "stage/message_box.h"
#include "stage/stage.h"
#include "views/line_shot.h"
#include "views/live_play.h"

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace velmora::lsp {

namespace {

// Up to `size` bytes of the standard input as they come; 0 at its end.
qsizetype read_input(char* data, qsizetype size)
{
    for (;;) {
#ifdef _WIN32
        const int n = _read(0, data, unsigned(std::min<qsizetype>(size, 1 << 30)));
#else
        const ssize_t n = ::read(0, data, size_t(size));
#endif
        if (n >= 0)
            return qsizetype(n);
        if (errno != EINTR)
            return 0;
    }
}

// Whether input comes within `ms` milliseconds. Where the wait cannot be
// bounded (Windows' pipes), it says yes and the read waits.
bool input_within(int ms)
{
#ifdef _WIN32
    Q_UNUSED(ms);
    return true;
#else
    pollfd input{0, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&input, 1, ms);
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            return true; // the read reports what is wrong
    }
#endif
}

// The input that has come, read without waiting, cut into bodies behind
// those already waiting. Where a wait cannot be bounded, nothing is read.
class input_ahead {
public:
    // The bodies read so far and not yet handled.
    std::deque<QByteArray> bodies;
    bool ended = false;

    void read_what_has_come()
    {
#ifndef _WIN32
        while (!ended && input_within(0))
            read_once();
#endif
        take_bodies();
    }
    // Waits for input and reads it.
    void read_once()
    {
        const qsizetype n = read_input(chunk_.data(), qsizetype(chunk_.size()));
        if (n == 0)
            ended = true;
        reader_.feed(chunk_.data(), n);
    }
    void take_bodies()
    {
        while (auto body = reader_.next())
            bodies.push_back(std::move(*body));
    }
    // The faults of the stream found so far, each answered as the protocol
    // allows for a message that cannot be read: an error with no id.
    std::vector<QByteArray> fault_answers()
    {
        std::vector<QByteArray> answers;
        for (const QString& fault : reader_.take_faults())
            answers.push_back(unreadable_message_answer(fault));
        return answers;
    }

private:
    frame_reader reader_;
    std::vector<char> chunk_ = std::vector<char>(1 << 16);
};

// How long the client may be quiet before the pictures are looked at again.
constexpr int picture_look_ms = 2000;
// How long after a notice of changed files the next one may come and still be
// taken in with it: editors tell of a folder's files one notice at a time.
constexpr int file_notice_burst_ms = 100;

// Whether input comes within `ms` milliseconds, where a wait can be bounded;
// no elsewhere, so that nothing waits for input that may never come.
bool input_within_bounded(int ms)
{
#ifdef _WIN32
    Q_UNUSED(ms);
    return false;
#else
    return input_within(ms);
#endif
}

void write_output(const std::vector<QByteArray>& bodies)
{
    for (const QByteArray& body : bodies) {
        const QByteArray message = frame(body);
        std::fwrite(message.constData(), 1, size_t(message.size()), stdout);
    }
    std::fflush(stdout);
}

} // namespace

int run_on_stdio(int argc, char* argv[])
{
#ifdef _WIN32
    // Content-Length counts bytes: no line-break translation either way.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Text is measured with the player's font, which needs no screen; the
    // toolkit's own notes go to stderr, never into the messages on stdout.
    choose_measuring_platform();
    int app_argc = std::min(argc, 1);
    QApplication app(app_argc, argv);
    stage::use_default_font();
    const QFont font = QApplication::font();
    text_measure text(font);
    caption_measure captions;

    server_tools tools;
    tools.check_tools_for = [&](const QString& folder) { return player_tools(text, captions, folder); };
    tools.rows_of = [&font, width = message_box_wrap_width(font)](std::string_view line, int limit) {
        return int(wrap_lines(decode_text(line), font, width, limit).size());
    };
    tools.shoot = &velmora::shoot;
    tools.start_play = [](scenario script, std::vector<play_input> to_start) {
        return std::make_unique<live_play>(std::move(script), std::move(to_start));
    };
    input_ahead input;
    tools.waiting_messages = [&input] {
        input.read_what_has_come();
        return std::vector<QByteArray>(input.bodies.begin(), input.bodies.end());
    };
    language_server server(std::move(tools));

    for (;;) {
        input.take_bodies();
        write_output(input.fault_answers());
        while (!input.bodies.empty()) {
            QByteArray body = std::move(input.bodies.front());
            input.bodies.pop_front();
            write_output(server.handle(std::move(body)));
            if (server.exited())
                return server.exit_status();
            // What came while these were handled is handled with them, and
            // notices of changed files that come close together are taken in
            // as one: a burst is checked and published once.
            if (input.bodies.empty()) {
                input.read_what_has_come();
                while (input.bodies.empty() && !input.ended && server.file_changes_pending()
                       && input_within_bounded(file_notice_burst_ms)) {
                    input.read_once();
                    input.take_bodies();
                }
                write_output(input.fault_answers());
            }
        }
        // Everything read so far is answered: the findings of the changes go
        // out before waiting for more, once for a burst of changes.
        write_output(server.publish_pending());
        // The pictures the checks read are looked at while the client is
        // quiet, also where it tells of file changes: its watcher may miss some.
        while (!input.ended && server.looks_at_pictures() && !input_within(picture_look_ms)) {
            server.notice_picture_changes();
            write_output(server.publish_pending());
        }
        if (input.ended)
            return server.exit_status(); // the client went away without "exit"
        input.read_once();
    }
}

} // namespace velmora::lsp
