#include "check/lsp_framing.h"

#include <QByteArrayView>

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

QByteArray frame(const QByteArray& body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace velmora::lsp
