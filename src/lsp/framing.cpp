#include "lsp/framing.h"

#include <QByteArrayView>

#include <string_view>

namespace velmora::lsp {

namespace {

// The Content-Length of a header block, or -1 when it has none or a bad one.
// Names are compared without regard to case; other headers are ignored.
qint64 content_length(QByteArrayView block)
{
    qint64 length = -1;
    while (!block.isEmpty()) {
        qsizetype end = block.indexOf("\r\n");
        if (end < 0)
            end = block.size();
        const QByteArrayView line = block.first(end);
        block = block.sliced(std::min(block.size(), end + 2));
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        if (line.first(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (value.isEmpty() || value.size() > 18)
            return -1;
        qint64 n = 0;
        for (const char c : value) {
            if (c < '0' || c > '9')
                return -1;
            n = n * 10 + (c - '0');
        }
        length = n;
    }
    return length <= frame_reader::max_body ? length : -1;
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

std::optional<QByteArray> frame_reader::next()
{
    for (;;) {
        const qsizetype left = buffer_.size() - start_;
        if (body_size_ >= 0) {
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
        const QByteArrayView rest = QByteArrayView(buffer_).sliced(start_);
        const qsizetype end = rest.first(std::min(left, max_header + 4)).indexOf("\r\n\r\n");
        if (end < 0) {
            // Bytes that cannot start a header block in time are let go,
            // but for the last few, which may be the start of one.
            if (left > max_header + 4) {
                consume(left - 3);
                ++dropped_;
            }
            return std::nullopt;
        }
        body_size_ = content_length(rest.first(end));
        consume(end + 4);
        if (body_size_ < 0)
            ++dropped_;
        else if (buffer_.size() - start_ < body_size_ && body_size_ <= (qint64(1) << 30))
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
