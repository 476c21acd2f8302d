#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// The language server's messages on a byte stream: each is a header block of
// "Name: value" lines ending in an empty line, then a body of exactly
// Content-Length bytes.
namespace velmora::lsp {

// Cuts the bytes read so far into message bodies. A header block without a
// usable Content-Length is dropped, and so are bytes that never form a header
// block, so that a garbled stream cannot stop the messages after it.
class frame_reader {
public:
    // The most bytes a body may claim: a whole scenario, every byte of it
    // escaped in JSON, with room for the rest of the message.
    static constexpr qint64 max_body = (qint64(1) << 31) * 6 + 4096;
    // A header block longer than this is garbage.
    static constexpr qsizetype max_header = 8192;

    void feed(const char* data, qsizetype size);

    // The next whole body, or nothing until more bytes are fed.
    std::optional<QByteArray> next();

    // How many header blocks were dropped so far.
    int dropped() const { return dropped_; }

private:
    void consume(qsizetype n);

    QByteArray buffer_;
    qsizetype start_ = 0; // bytes before it are taken
    qint64 body_size_ = -1; // of the message whose header has been read, or -1
    int dropped_ = 0;
};

// The "text" members of a message body (a document's text, a change's text),
// taken out as UTF-8 before the rest is parsed: a script of many megabytes is
// decoded once, straight into the bytes the line list holds, instead of
// through the JSON classes' own strings. Each string value of a "text" member
// is replaced by its index among `texts`, a number that no client sends there.
struct taken_texts {
    QByteArray rest;
    std::vector<QByteArray> texts;
};
taken_texts take_texts(const QByteArray& body);

// A body with its header, ready to write.
QByteArray frame(const QByteArray& body);

} // namespace velmora::lsp
