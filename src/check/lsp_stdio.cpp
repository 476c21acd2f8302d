#include "check/lsp_stdio.h"

#include "check/lsp_framing.h"
#include "check/lsp_server.h"
#include "check/measures.h"
#include "script/line_grammar.h"
#include "stage/message_box.h"
#include "stage/stage.h"

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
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
    language_server server(std::move(tools));

    frame_reader reader;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        while (auto body = reader.next()) {
            write_output(server.handle(std::move(*body)));
            if (server.exited())
                return server.exit_status();
        }
        // Everything read so far is answered: the findings of the changes go
        // out before waiting for more, once for a burst of changes.
        write_output(server.publish_pending());
        const qsizetype n = read_input(chunk.data(), qsizetype(chunk.size()));
        if (n == 0)
            return server.exit_status(); // the client went away without "exit"
        reader.feed(chunk.data(), n);
    }
}

} // namespace velmora::lsp
