#include "lsp/diagnostics.h"

#include "lsp/document.h"
#include "lsp/protocol.h"
#include "script/commands.h"
#include "script/line_grammar.h"

#include <QByteArray>
#include <QJsonDocument>

#include <algorithm>

namespace velmora::lsp {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest
// as UTF-8. The runs between characters to escape are copied whole.
void append_utf8_string(std::string& out, const QByteArray& bytes)
{
    out += '"';
    const char* run = bytes.constData();
    const char* const end = run + bytes.size();
    for (const char* p = run; p < end; ++p) {
        const char c = *p;
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
            continue;
        out.append(run, size_t(p - run));
        run = p + 1;
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', c};
            out.append(escaped, 2);
        } else {
            const char escaped[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[(c >> 4) & 0xF],
                                     "0123456789abcdef"[c & 0xF]};
            out.append(escaped, 6);
        }
    }
    out.append(run, size_t(end - run));
    out += '"';
}

// The same JSON string made straight from the UTF-16 text, without a UTF-8
// copy of it first: a publish writes tens of thousands of messages. False,
// with nothing written, when the text holds a surrogate (left to the UTF-8
// conversion) or, with `one_line`, a character that on_one_line escapes.
bool append_string_directly(std::string& out, QStringView text, bool one_line)
{
    const size_t start = out.size();
    // At most six bytes a character ("\u001f"), and the quotes.
    out.resize(start + size_t(text.size()) * 6 + 2);
    char* p = out.data() + start;
    *p++ = '"';
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        if (c >= 0x20 && c < 0x7F) {
            if (c == u'"' || c == u'\\')
                *p++ = '\\';
            *p++ = char(c);
            continue;
        }
        if ((one_line && escaped_on_one_line(c)) || QChar::isSurrogate(c)) {
            out.resize(start);
            return false;
        }
        if (c < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xF]};
            p = std::copy(escaped, escaped + 6, p);
        } else if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | c >> 6);
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xE0 | c >> 12);
            *p++ = char(0x80 | (c >> 6 & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    out.resize(size_t(p - out.data()));
    return true;
}

void append_string(std::string& out, const QString& text)
{
    if (!append_string_directly(out, text, false))
        append_utf8_string(out, text.toUtf8());
}

// A finding's words as a JSON string, on one line.
void append_message(std::string& out, const QString& text)
{
    if (!append_string_directly(out, text, true))
        append_string(out, on_one_line(text));
}

// The decimal digits of a count, appended without a string of their own.
void append_number(std::string& out, qint64 n)
{
    char digits[24];
    char* p = digits + sizeof digits;
    const bool negative = n < 0;
    quint64 v = negative ? quint64(0) - quint64(n) : quint64(n);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    out.append(p, size_t(digits + sizeof digits - p));
}

void append_position(std::string& out, qsizetype line, int character)
{
    out.append("{\"line\":", 8);
    append_number(out, line);
    out.append(",\"character\":", 13);
    append_number(out, character);
    out += '}';
}

// Where a finding's word lies: its line, and its start and end in the position unit.
struct finding_span {
    qsizetype line;
    int start;
    int end;
};

finding_span span_of(const document& doc, const finding& f, column_unit unit)
{
    const qsizetype line = std::max<qsizetype>(0, f.line - 1);
    const std::string_view raw = doc.line(line);
    const qsizetype start = std::min<qsizetype>(units_of(raw, f.column - 1, column_unit::byte), qsizetype(raw.size()));
    // The word the finding names ends at the next space. A finding about a
    // whole text line or label line (an unreached line, a long text, a label
    // hidden by another) starts where its text does, and covers it.
    const std::string_view trimmed = trim_raw(raw);
    const qsizetype text_start = trimmed.empty() ? qsizetype(raw.size()) : qsizetype(trimmed.data() - raw.data());
    const qsizetype text_end = text_start + qsizetype(trimmed.size());
    const bool whole_line = f.fix.isEmpty() && start == text_start
        && (kind_of(normalise(raw)) == line_kind::text || trimmed.starts_with("##"));
    qsizetype end = text_end;
    if (!whole_line) {
        const size_t space = raw.find(' ', size_t(start));
        if (space != std::string_view::npos)
            end = std::min(end, qsizetype(space));
    }
    end = std::max(end, start);
    return finding_span{line, client_units(doc, line, start, unit), client_units(doc, line, end, unit)};
}

// Written out directly rather than through QJsonObject: a long script can
// have tens of thousands of findings, and each change sends them all.
void append_diagnostic(std::string& piece, const document& doc, const finding& f, column_unit unit)
{
    const finding_span span = span_of(doc, f, unit);
    piece += "{\"range\":{\"start\":";
    append_position(piece, span.line, span.start);
    piece += ",\"end\":";
    append_position(piece, span.line, span.end);
    piece += "},\"severity\":";
    piece += char('0' + (f.kind == severity::error ? severity_error : severity_warning));
    piece += ",\"source\":\"velmora-check\",\"message\":";
    append_message(piece, f.text);
    if (!f.fix.isEmpty()) {
        piece += ",\"data\":{\"fix\":";
        append_string(piece, f.fix);
        piece += '}';
    }
    piece += '}';
}

} // namespace

void write_publish(std::string& message, const QString& uri, const document& doc,
                   const std::vector<finding>& findings, column_unit unit)
{
    message = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":";
    append_string(message, uri);
    message += ",\"diagnostics\":[";
    bool first = true;
    for (const finding& f : findings) {
        if (!first)
            message += ',';
        first = false;
        append_diagnostic(message, doc, f, unit);
    }
    message += "]}}";
}

QJsonObject diagnostic(const document& doc, const finding& f, column_unit unit)
{
    std::string bytes;
    append_diagnostic(bytes, doc, f, unit);
    return QJsonDocument::fromJson(QByteArray(bytes.data(), qsizetype(bytes.size()))).object();
}

} // namespace velmora::lsp
