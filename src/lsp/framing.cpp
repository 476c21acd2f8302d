#include "lsp/framing.h"
#include "script/language.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace velmora::lsp {

namespace {

constexpr std::string_view length_name = "content-length:";

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool is_token_char(char c)
{
    const char l = lower(c);
    return (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// How many bytes at the start of `text` agree with "content-length:", letter case aside.
qsizetype length_name_agrees(QByteArrayView text)
{
    const qsizetype n = std::min(text.size(), qsizetype(length_name.size()));
    qsizetype i = 0;
    while (i < n && lower(text[i]) == length_name[size_t(i)])
        ++i;
    return i;
}

// The number of a Content-Length value, or -1 when it is not a byte count
// that a body may claim.
qint64 length_value(QByteArrayView value)
{
    value = value.trimmed();
    if (value.isEmpty() || value.size() > 18)
        return -1;
    qint64 n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n <= frame_reader::max_body ? n : -1;
}

// What the bytes at the start of a frame hold.
struct header_block {
    enum { incomplete, not_header, complete } state = incomplete;
    qsizetype size = 0; // the whole block, its empty line included
    bool empty = false; // an empty line alone
    bool has_length = false;
    qint64 length = -1; // its Content-Length, or -1 when it has none or a bad one
};

// Reads "Name: value" lines, each ended by CR LF or by LF alone, up to an
// empty line. Names are compared without regard to case; other headers than
// Content-Length are ignored.
header_block read_header_block(QByteArrayView bytes)
{
    header_block block;
    qsizetype at = 0;
    for (bool first = true;; first = false) {
        const QByteArrayView rest = bytes.sliced(at);
        const qsizetype lf = rest.first(std::min(rest.size(), frame_reader::max_header + 2)).indexOf('\n');
        QByteArrayView line = rest.first(lf < 0 ? std::min(rest.size(), frame_reader::max_header + 2) : lf);
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView name = line.first(colon < 0 ? line.size() : colon);
        const bool name_is_token = std::all_of(name.begin(), name.end(), is_token_char);
        if (lf < 0) {
            // The line so far may still become a header line, or the empty line.
            const bool may_be = (name_is_token || line == "\r") && at + line.size() <= frame_reader::max_header;
            block.state = may_be ? header_block::incomplete : header_block::not_header;
            return block;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        at += lf + 1;
        if (line.isEmpty()) {
            block.state = header_block::complete;
            block.size = at;
            block.empty = first;
            return block;
        }
        if (colon <= 0 || !name_is_token || at > frame_reader::max_header) {
            block.state = header_block::not_header;
            return block;
        }
        if (name.size() + 1 == qsizetype(length_name.size()) && length_name_agrees(line) == name.size() + 1) {
            block.has_length = true;
            block.length = length_value(line.sliced(colon + 1));
        }
    }
}

// Where a Content-Length line ends `text` (without its LF), or nothing.
std::optional<qsizetype> length_line_at_end(QByteArrayView text)
{
    qsizetype end = text.size();
    if (end > 0 && text[end - 1] == '\r')
        --end;
    while (end > 0 && is_blank(text[end - 1]))
        --end;
    const qsizetype digits_end = end;
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9' && digits_end - end < 19)
        --end;
    if (end == digits_end)
        return std::nullopt;
    while (end > 0 && is_blank(text[end - 1]) && digits_end - end < 64)
        --end;
    const auto name_size = qsizetype(length_name.size());
    if (end < name_size || length_name_agrees(text.sliced(end - name_size)) != name_size)
        return std::nullopt;
    return end - name_size;
}

// Where the last bytes of `text` start a Content-Length line that goes on
// after them, or nothing.
std::optional<qsizetype> length_line_begun_at_end(QByteArrayView text)
{
    const qsizetype from = std::max<qsizetype>(0, text.size() - 64);
    for (qsizetype k = from; k < text.size(); ++k) {
        const QByteArrayView tail = text.sliced(k);
        const qsizetype agrees = length_name_agrees(tail);
        if (agrees == tail.size())
            return k;
        if (agrees < qsizetype(length_name.size()))
            continue;
        qsizetype i = agrees;
        while (i < tail.size() && is_blank(tail[i]))
            ++i;
        while (i < tail.size() && tail[i] >= '0' && tail[i] <= '9')
            ++i;
        while (i < tail.size() && is_blank(tail[i]))
            ++i;
        if (i < tail.size() && tail[i] == '\r')
            ++i;
        if (i == tail.size())
            return k;
    }
    return std::nullopt;
}

// The end of a JSON object, after white space.
bool ends_as_object(QByteArrayView text)
{
    qsizetype end = text.size();
    while (end > 0 && (is_blank(text[end - 1]) || text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    return end > 0 && text[end - 1] == '}';
}

} // namespace

void frame_reader::feed(const char* data, qsizetype size)
{
    // Taken bytes are let go once they are the larger part of the buffer, so
    // a stream of many small messages copies each byte a bounded number of times.
    if (start_ > 0 && start_ >= buffer_.size() - start_) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    buffer_.append(data, size);
}

void frame_reader::consume(qsizetype n)
{
    start_ += n;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

void frame_reader::fault(const QString& what)
{
    faults_.push_back(what);
    ++dropped_;
}

// A Content-Length that is longer than its body takes in the next message's
// header; a header line among the body's bytes shows where the body really
// ended, as a body of JSON cannot hold one.
std::optional<qsizetype> frame_reader::header_in_body(qsizetype left)
{
    const qsizetype in = qsizetype(std::min<qint64>(left, body_size_));
    const char* const data = buffer_.constData() + start_;
    while (scanned_ < in) {
        const void* lf = std::memchr(data + scanned_, '\n', size_t(in - scanned_));
        if (!lf) {
            scanned_ = in;
            break;
        }
        const qsizetype at = qsizetype(static_cast<const char*>(lf) - data);
        scanned_ = at + 1;
        const qsizetype line_from = std::max<qsizetype>(0, at - 64);
        if (const auto found = length_line_at_end(QByteArrayView(data + line_from, at - line_from)))
            return line_from + *found;
    }
    if (in < body_size_ || ends_as_object(QByteArrayView(data, in)))
        return std::nullopt;
    return length_line_begun_at_end(QByteArrayView(data, in));
}

bool frame_reader::seek_header()
{
    const QByteArrayView rest = QByteArrayView(buffer_).sliced(start_);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (lower(rest[i]) != 'c')
            continue;
        const QByteArrayView from = rest.sliced(i);
        const qsizetype agrees = length_name_agrees(from);
        if (agrees == from.size()) {
            // It may be the start of one: the rest is waited for.
            skipped_ += i;
            consume(i);
            return false;
        }
        if (agrees < qsizetype(length_name.size()))
            continue;
        const header_block block = read_header_block(from);
        if (block.state == header_block::not_header || (block.state == header_block::complete && block.length < 0))
            continue;
        skipped_ += i;
        consume(i);
        if (block.state == header_block::incomplete)
            return false;
        seeking_ = false;
        if (report_skip_) {
            fault(translate("language server", "%1 bytes that start no message were skipped up to the next message header.")
                      .arg(skipped_));
        }
        return true;
    }
    skipped_ += rest.size();
    consume(rest.size());
    return false;
}

std::optional<QByteArray> frame_reader::next()
{
    for (;;) {
        if (seeking_ && !seek_header())
            return std::nullopt;
        const qsizetype left = buffer_.size() - start_;
        if (body_size_ >= 0) {
            if (const auto cut = header_in_body(left)) {
                fault(translate("language server", "A message ended after %1 bytes, before the %2 that its Content-Length "
                                     "claims, where the next message header starts; it is not read.")
                          .arg(*cut)
                          .arg(body_size_));
                consume(*cut);
                body_size_ = -1;
                continue;
            }
            if (left < body_size_)
                return std::nullopt;
            QByteArray body;
            if (start_ == 0 && left == body_size_) {
                body = std::move(buffer_); // a large document is not copied
                buffer_ = QByteArray();
            } else {
                body = buffer_.mid(start_, qsizetype(body_size_));
                consume(qsizetype(body_size_));
            }
            body_size_ = -1;
            return body;
        }
        if (left == 0)
            return std::nullopt;
        const header_block block = read_header_block(QByteArrayView(buffer_).sliced(start_));
        if (block.state == header_block::incomplete)
            return std::nullopt;
        if (block.state == header_block::not_header) {
            seeking_ = true;
            report_skip_ = true;
            skipped_ = 0;
            continue;
        }
        consume(block.size);
        if (block.empty)
            continue; // an empty line between messages
        if (block.length < 0) {
            fault(block.has_length
                      ? translate("language server", "A message header has a Content-Length that is no byte count up to %1; "
                                       "the message is skipped.")
                            .arg(max_body)
                      : translate("language server", "A message header has no Content-Length; the message is skipped."));
            seeking_ = true;
            report_skip_ = false;
            skipped_ = 0;
            continue;
        }
        body_size_ = block.length;
        scanned_ = 0;
        if (buffer_.size() - start_ < body_size_ && body_size_ <= (qint64(1) << 30))
            buffer_.reserve(start_ + qsizetype(body_size_)); // one allocation for a large body
    }
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits at p, or -1.
int code_unit_at(const char* p, const char* end)
{
    if (end - p < 4)
        return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void append_utf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The JSON string starting after its opening quote at p, decoded into `out`;
// gives where it ends (after the closing quote), or nullptr when it does not.
// A lone surrogate becomes U+FFFD, as decoding it as UTF-16 would.
const char* decode_string(const char* p, const char* end, QByteArray* out)
{
    while (p < end) {
        // Runs without escapes are copied whole.
        const char* run = p;
        while (p < end && *p != '"' && *p != '\\')
            ++p;
        if (out)
            out->append(run, p - run);
        if (p == end)
            return nullptr;
        if (*p == '"')
            return p + 1;
        if (end - p < 2)
            return nullptr;
        const char e = p[1];
        p += 2;
        char32_t c = 0;
        switch (e) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case '/': c = '/'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
            const int unit = code_unit_at(p, end);
            if (unit < 0)
                return nullptr;
            p += 4;
            c = char32_t(unit);
            if (unit >= 0xD800 && unit < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                const int low = code_unit_at(p + 2, end);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                    p += 6;
                }
            }
            if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            break;
        }
        default:
            return nullptr;
        }
        if (out)
            append_utf8(*out, c);
    }
    return nullptr;
}

} // namespace

taken_texts take_texts(const QByteArray& body)
{
    taken_texts taken;
    const char* const begin = body.constData();
    const char* const end = begin + body.size();
    const char* copied = begin; // the body up to here is in `rest`
    const char* p = begin;
    while (p < end) {
        if (*p != '"') {
            ++p;
            continue;
        }
        const char* const key_start = p;
        const char* after = decode_string(p + 1, end, nullptr);
        if (!after)
            break; // not JSON: the parser says so
        p = after;
        // A string followed by ':' is a member's name.
        const char* q = after;
        while (q < end && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
            ++q;
        if (q == end || *q != ':' || std::string_view(key_start, after - key_start) != "\"text\"")
            continue;
        ++q;
        while (q < end && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
            ++q;
        if (q == end || *q != '"')
            continue;
        // Found first, so that the text is decoded into one buffer of its size.
        const char* value_end = decode_string(q + 1, end, nullptr);
        if (!value_end)
            break;
        QByteArray text;
        text.reserve(value_end - q);
        decode_string(q + 1, end, &text);
        taken.rest.append(copied, q - copied);
        taken.rest += QByteArray::number(qsizetype(taken.texts.size()));
        taken.texts.push_back(std::move(text));
        copied = p = value_end;
    }
    if (taken.texts.empty()) {
        taken.rest = body; // shared, not copied
        return taken;
    }
    taken.rest.append(copied, end - copied);
    return taken;
}

QByteArray frame(const QByteArray& body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace velmora::lsp
