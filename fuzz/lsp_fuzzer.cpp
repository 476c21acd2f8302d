// Feeds the language server's framing and dispatch, without pictures or
// measures. The first byte picks the form of the rest:
//   even: raw bytes on the server's input, cut into pieces where a 0xFE byte
//         stands, after a valid "initialize";
//   odd:  a sequence of valid messages about one open document, each made of
//         a method byte, a line, a character and a length-prefixed text (see
//         message_from below); bit 1 of the first byte asks for UTF-8 positions.
// Every answer must be one JSON-RPC object, every request must be answered
// once, and the server must not stop before an "exit".

#include "check/lsp_framing.h"
#include "check/lsp_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using velmora::lsp::frame;
using velmora::lsp::frame_reader;
using velmora::lsp::language_server;

void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "lsp_fuzzer: %s\n", what);
        std::abort();
    }
}

const QString uri = QStringLiteral("file:///velmora-fuzz/scenario.txt");

struct session {
    language_server server{velmora::lsp::server_tools{}};
    frame_reader reader;
    int answers = 0;
    bool exit_sent = false;

    void check_answers(const std::vector<QByteArray>& out)
    {
        for (const QByteArray& body : out) {
            QJsonParseError error{};
            const QJsonDocument json = QJsonDocument::fromJson(body, &error);
            expect(error.error == QJsonParseError::NoError && json.isObject(), "an answer is not a JSON object");
            const QJsonObject message = json.object();
            expect(message.value(QStringLiteral("jsonrpc")) == QStringLiteral("2.0"), "an answer without \"2.0\"");
            expect(message.contains(QStringLiteral("method")) != message.contains(QStringLiteral("id")),
                   "an answer is neither a notification nor a response");
            answers += message.contains(QStringLiteral("id"));
        }
    }

    // Bytes as they would come from the client's pipe.
    void feed(const QByteArray& bytes)
    {
        reader.feed(bytes.constData(), bytes.size());
        while (auto body = reader.next()) {
            exit_sent = exit_sent || body->contains("exit");
            check_answers(server.handle(std::move(*body)));
            expect(!server.exited() || exit_sent, "the server stopped without an \"exit\"");
            if (server.exited())
                return;
        }
        check_answers(server.publish_pending());
    }

    void send(const QString& method, const QJsonObject& params, int id = -1)
    {
        QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}};
        if (id >= 0)
            message.insert(QStringLiteral("id"), id);
        exit_sent = exit_sent || method == QLatin1String("exit");
        const int before = answers;
        feed(frame(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        if (id >= 0 && !server.exited())
            expect(answers == before + 1, "a request was not answered once");
    }
};

QJsonObject position(int line, int character)
{
    return QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), character}};
}

QJsonObject at(int line, int character)
{
    return QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}}},
                       {QStringLiteral("position"), position(line, character)}};
}

// One message from the bytes at p: method, line, character, text length, text.
void message_from(session& s, const uint8_t*& p, const uint8_t* end, int id)
{
    if (end - p < 4) {
        p = end;
        return;
    }
    const int method = p[0] % 11;
    const int line = p[1] % 16;
    const int character = p[2] % 64;
    const size_t length = std::min<size_t>(p[3], size_t(end - p - 4));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(p + 4), qsizetype(length));
    p += 4 + length;
    QJsonObject params = at(line, character);
    switch (method) {
    case 0: {
        const QJsonObject range{{QStringLiteral("start"), position(line, character)},
                                {QStringLiteral("end"), position(line + (character & 3), character / 2)}};
        params.insert(QStringLiteral("contentChanges"),
                      QJsonArray{QJsonObject{{QStringLiteral("range"), range}, {QStringLiteral("text"), text}}});
        s.send(QStringLiteral("textDocument/didChange"), params);
        return;
    }
    case 1:
        params.insert(QStringLiteral("newName"), text);
        s.send(QStringLiteral("textDocument/rename"), params, id);
        return;
    case 2:
        params.insert(QStringLiteral("context"), QJsonObject{{QStringLiteral("includeDeclaration"), (line & 1) != 0}});
        s.send(QStringLiteral("textDocument/references"), params, id);
        return;
    case 3:
        params.insert(QStringLiteral("range"), QJsonObject{{QStringLiteral("start"), position(0, 0)},
                                                           {QStringLiteral("end"), position(line, character)}});
        s.send(QStringLiteral("textDocument/codeAction"), params, id);
        return;
    case 4:
        s.send(text.isEmpty() ? QStringLiteral("velmora/nothing") : text, params, id);
        return;
    default:
        break;
    }
    static const QString requests[] = {
        QStringLiteral("textDocument/definition"), QStringLiteral("textDocument/prepareRename"),
        QStringLiteral("textDocument/documentSymbol"), QStringLiteral("textDocument/completion"),
        QStringLiteral("textDocument/hover"), QStringLiteral("shutdown"),
    };
    s.send(requests[method - 5], params, id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    session s;
    const uint8_t mode = data[0];
    const uint8_t* p = data + 1;
    const uint8_t* const end = data + size;
    QJsonObject general;
    if (mode & 2)
        general.insert(QStringLiteral("positionEncodings"), QJsonArray{QStringLiteral("utf-8")});
    s.send(QStringLiteral("initialize"),
           QJsonObject{{QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("general"), general}}}}, 0);
    if (!(mode & 1)) {
        const uint8_t* piece = p;
        for (; p <= end; ++p) {
            if (p == end || *p == 0xFE) {
                s.feed(QByteArray(reinterpret_cast<const char*>(piece), qsizetype(p - piece)));
                if (s.server.exited())
                    return 0;
                piece = p + 1;
            }
        }
        return 0;
    }
    // The document's first text is the bytes up to the first 0xFF.
    const uint8_t* text_end = std::find(p, end, uint8_t(0xFF));
    s.send(QStringLiteral("textDocument/didOpen"),
           QJsonObject{{QStringLiteral("textDocument"),
                        QJsonObject{{QStringLiteral("uri"), uri},
                                    {QStringLiteral("text"), QString::fromUtf8(reinterpret_cast<const char*>(p),
                                                                              qsizetype(text_end - p))}}}});
    p = text_end == end ? end : text_end + 1;
    for (int id = 1; p < end && !s.server.exited(); ++id)
        message_from(s, p, end, id);
    return 0;
}
