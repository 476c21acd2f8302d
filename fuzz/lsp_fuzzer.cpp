// Feeds the language server's framing and dispatch, without pictures or
// measures. The first byte picks the form of the rest:
//   even: raw bytes on the server's input, cut into pieces where a 0xFE byte
//         stands, after a valid "initialize";
//   odd:  a sequence of valid messages about one open document, each made of
//         a method byte, a line, a character and a length-prefixed text (see
//         message_from below); bit 1 of the first byte asks for UTF-8 positions.
// Every answer must be one JSON-RPC object, every request must be answered
// once, and the server must not stop before an "exit".

#include "lsp/framing.h"
#include "lsp/server.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

// The harness's own code is left out of the coverage that steers the fuzzer:
// its branches and loop counts say nothing about the server that the server's
// own do not, and each of them would be one more feature to keep for every input.
#define harness_only __attribute__((no_sanitize("coverage")))

namespace {

using velmora::lsp::frame_reader;
using velmora::lsp::language_server;

harness_only void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "lsp_fuzzer: %s\n", what);
        std::abort();
    }
}

// Reads one JSON text without building it: whether it is well-formed (RFC
// 8259, strings in well-formed UTF-8), and of a top-level object, its
// "jsonrpc" value as written and whether it has "method" and "id".
class json_scan {
public:
    struct top_members {
        std::string_view jsonrpc; // the value's bytes, quotes and all
        bool method = false;
        bool id = false;
    };

    harness_only explicit json_scan(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Whether the whole text is one object, with its members in `top`.
    harness_only bool object_text(top_members& top)
    {
        skip_space();
        if (!object(&top, 0))
            return false;
        skip_space();
        return p_ == end_;
    }

private:
    static constexpr int max_depth = 512;
    const char* p_;
    const char* end_;

    harness_only void skip_space()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    harness_only bool take(char c)
    {
        skip_space();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    harness_only bool value(int depth)
    {
        skip_space();
        if (p_ == end_ || depth > max_depth)
            return false;
        switch (*p_) {
        case '{': return object(nullptr, depth + 1);
        case '[': return array(depth + 1);
        case '"': return string(nullptr);
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }

    harness_only bool object(top_members* top, int depth)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            skip_space();
            std::string_view key;
            if (!string(&key) || !take(':'))
                return false;
            skip_space();
            const char* const value_start = p_;
            if (!value(depth))
                return false;
            if (top && key == "jsonrpc")
                top->jsonrpc = std::string_view(value_start, size_t(p_ - value_start));
            top_members ignored;
            top_members& t = top ? *top : ignored;
            t.method = t.method || key == "method";
            t.id = t.id || key == "id";
        } while (take(','));
        return take('}');
    }

    harness_only bool array(int depth)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!value(depth))
                return false;
        } while (take(','));
        return take(']');
    }

    // A string at p_; `inside` gets its bytes between the quotes as written.
    harness_only bool string(std::string_view* inside)
    {
        if (p_ == end_ || *p_ != '"')
            return false;
        const char* const start = ++p_;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (inside)
                    *inside = std::string_view(start, size_t(p_ - start));
                ++p_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escape())
                    return false;
            } else if (c >= 0x80) {
                if (!utf8_sequence())
                    return false;
            } else {
                ++p_;
            }
        }
        return false;
    }

    harness_only bool escape()
    {
        ++p_;
        if (p_ == end_)
            return false;
        const char e = *p_++;
        if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos)
            return true;
        if (e != 'u' || end_ - p_ < 4)
            return false;
        for (int i = 0; i < 4; ++i, ++p_)
            if (!std::isxdigit(static_cast<unsigned char>(*p_)))
                return false;
        return true;
    }

    // A well-formed UTF-8 sequence of two to four bytes at p_.
    harness_only bool utf8_sequence()
    {
        const auto c = static_cast<unsigned char>(*p_);
        int length = 0;
        unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end_ - p_ < length)
            return false;
        const auto* b = reinterpret_cast<const unsigned char*>(p_);
        if (b[1] < lo || b[1] > hi)
            return false;
        for (int i = 2; i < length; ++i)
            if ((b[i] & 0xC0) != 0x80)
                return false;
        p_ += length;
        return true;
    }

    harness_only bool word(std::string_view w)
    {
        if (size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }

    harness_only bool digits()
    {
        const char* const start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ > start;
    }

    harness_only bool number()
    {
        if (p_ < end_ && *p_ == '-')
            ++p_;
        if (p_ < end_ && *p_ == '0')
            ++p_;
        else if (!digits())
            return false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits())
                return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return false;
        }
        return true;
    }
};

// `text` as a JSON string: bytes that are not UTF-8 are taken as the client's
// decoder takes them (each bad sequence one U+FFFD), then quotes, back
// slashes and control characters are escaped.
harness_only void append_string(std::string& out, QByteArrayView text)
{
    QByteArray decoded;
    if (!text.isValidUtf8()) {
        decoded = QString::fromUtf8(text).toUtf8();
        text = decoded;
    }
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

harness_only void append_number(std::string& out, int n)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", n);
    out.append(digits, size_t(length));
}

harness_only void append_position(std::string& out, int line, int character)
{
    out += R"({"line":)";
    append_number(out, line);
    out += R"(,"character":)";
    append_number(out, character);
    out += '}';
}

constexpr std::string_view uri = R"("file:///velmora-fuzz/scenario.txt")";

// Each message is written into one buffer and fed to the server's reader with
// its header: made of many small strings, as a client would make it, it cost
// the fuzzer allocations (each recorded by the sanitizer) it did not test.
struct session {
    language_server server{velmora::lsp::server_tools{}};
    frame_reader reader;
    int answers = 0;
    bool exit_sent = false;

    harness_only void check_answers(const std::vector<QByteArray>& out)
    {
        for (const QByteArray& body : out) {
            json_scan::top_members message;
            expect(json_scan(body).object_text(message), "an answer is not a JSON object");
            expect(message.jsonrpc == "\"2.0\"", "an answer without \"2.0\"");
            expect(message.method != message.id, "an answer is neither a notification nor a response");
            answers += message.id;
        }
    }

    // Bytes as they would come from the client's pipe, in one or more pieces.
    harness_only void feed(std::initializer_list<QByteArrayView> pieces)
    {
        for (const QByteArrayView bytes : pieces)
            reader.feed(bytes.data(), bytes.size());
        while (auto body = reader.next()) {
            exit_sent = exit_sent || body->contains("exit");
            check_answers(server.handle(std::move(*body)));
            expect(!server.exited() || exit_sent, "the server stopped without an \"exit\"");
            if (server.exited())
                return;
        }
        check_answers(server.publish_pending());
    }

    // The message being written: start() begins it with its method (a JSON
    // string) and, for a request (id >= 0), its id; the params' members
    // follow in `message`; finish() closes and sends it.
    std::string message;
    int message_id = -1;

    harness_only std::string& start(std::string_view method, int id = -1)
    {
        message.assign(R"({"jsonrpc":"2.0",)");
        if (id >= 0) {
            message += R"("id":)";
            append_number(message, id);
            message += ',';
        }
        message += R"("method":)";
        message += method;
        message += R"(,"params":{)";
        exit_sent = exit_sent || method == R"("exit")";
        message_id = id;
        return message;
    }

    harness_only void finish()
    {
        message += "}}";
        char header[40];
        const int header_length = std::snprintf(header, sizeof header, "Content-Length: %zu\r\n\r\n", message.size());
        const int before = answers;
        feed({QByteArrayView(header, header_length), QByteArrayView(message.data(), qsizetype(message.size()))});
        if (message_id >= 0 && !server.exited())
            expect(answers == before + 1, "a request was not answered once");
    }

    harness_only void send(std::string_view method, std::string_view params, int id = -1)
    {
        start(method, id) += params;
        finish();
    }
};

// The members that name the document and a place in it.
harness_only void append_at(std::string& out, int line, int character)
{
    out += R"("textDocument":{"uri":)";
    out += uri;
    out += R"(},"position":)";
    append_position(out, line, character);
}

// One message from the bytes at p: method, line, character, text length, text.
harness_only void message_from(session& s, const uint8_t*& p, const uint8_t* end, int id)
{
    if (end - p < 4) {
        p = end;
        return;
    }
    const int method = p[0] % 11;
    const int line = p[1] % 16;
    const int character = p[2] % 64;
    const size_t length = std::min<size_t>(p[3], size_t(end - p - 4));
    const QByteArrayView text(reinterpret_cast<const char*>(p + 4), qsizetype(length));
    p += 4 + length;
    static const char* const requests[] = {
        R"("textDocument/definition")", R"("textDocument/prepareRename")", R"("textDocument/documentSymbol")",
        R"("textDocument/completion")", R"("textDocument/hover")",         R"("shutdown")",
    };
    std::string name;
    std::string_view method_name;
    switch (method) {
    case 0: method_name = R"("textDocument/didChange")"; break;
    case 1: method_name = R"("textDocument/rename")"; break;
    case 2: method_name = R"("textDocument/references")"; break;
    case 3: method_name = R"("textDocument/codeAction")"; break;
    case 4:
        append_string(name, text.isEmpty() ? QByteArrayView("velmora/nothing") : text);
        method_name = name;
        break;
    default: method_name = requests[method - 5]; break;
    }
    std::string& params = s.start(method_name, method == 0 ? -1 : id);
    append_at(params, line, character);
    switch (method) {
    case 0:
        params += R"(,"contentChanges":[{"range":{"start":)";
        append_position(params, line, character);
        params += R"(,"end":)";
        append_position(params, line + (character & 3), character / 2);
        params += R"(},"text":)";
        append_string(params, text);
        params += "}]";
        break;
    case 1:
        params += R"(,"newName":)";
        append_string(params, text);
        break;
    case 2:
        params += (line & 1) != 0 ? R"(,"context":{"includeDeclaration":true})"
                                  : R"(,"context":{"includeDeclaration":false})";
        break;
    case 3:
        params += R"(,"range":{"start":)";
        append_position(params, 0, 0);
        params += R"(,"end":)";
        append_position(params, line, character);
        params += '}';
        break;
    default:
        break;
    }
    s.finish();
}

} // namespace

extern "C" harness_only int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    session s;
    const uint8_t mode = data[0];
    const uint8_t* p = data + 1;
    const uint8_t* const end = data + size;
    s.send(R"("initialize")",
           mode & 2 ? R"("capabilities":{"general":{"positionEncodings":["utf-8"]}})" : R"("capabilities":{"general":{}})",
           0);
    if (!(mode & 1)) {
        const uint8_t* piece = p;
        for (; p <= end; ++p) {
            if (p == end || *p == 0xFE) {
                s.feed({QByteArrayView(reinterpret_cast<const char*>(piece), qsizetype(p - piece))});
                if (s.server.exited())
                    return 0;
                piece = p + 1;
            }
        }
        return 0;
    }
    // The document's first text is the bytes up to the first 0xFF.
    const uint8_t* text_end = std::find(p, end, uint8_t(0xFF));
    std::string& open = s.start(R"("textDocument/didOpen")");
    open += R"("textDocument":{"uri":)";
    open += uri;
    open += R"(,"text":)";
    append_string(open, QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(text_end - p)));
    open += '}';
    s.finish();
    p = text_end == end ? end : text_end + 1;
    for (int id = 1; p < end && !s.server.exited(); ++id)
        message_from(s, p, end, id);
    return 0;
}
