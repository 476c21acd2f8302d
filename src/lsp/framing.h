#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The language server's messages on a byte stream: each is a header block of
// "Name: value" lines ending in an empty line, then a body of exactly
// Content-Length bytes.
namespace velmora::lsp {

// Cuts the bytes read so far into message bodies. Header lines may end in
// CR LF or in LF alone. A stream that goes wrong (a header without a usable
// Content-Length, a length that is not the body's, bytes that are no header)
// is read again from the next header that can be read, "Content-Length:"
// followed by a number and a line end: no JSON text holds that, as a string
// cannot hold a line break. Each such fault is noted, in a sentence, for the
// server to answer; the messages after it are read as they come.
class frame_reader {
public:
    // The most bytes a body may claim: more than any machine can hold; a
    // claim beyond it is a fault of the header.
    static constexpr qint64 max_body = qint64(1) << 40;
    // A header block longer than this is garbage.
    static constexpr qsizetype max_header = 8192;

    void feed(const char* data, qsizetype size);

    // The next whole body, or nothing until more bytes are fed.
    std::optional<QByteArray> next();

    // The faults found since last asked, in order, each a sentence.
    std::vector<QString> take_faults() { return std::exchange(faults_, {}); }

    // How many faults were found so far.
    int dropped() const { return dropped_; }

private:
    void consume(qsizetype n);
    void fault(const QString& what);
    // The bytes from start_ that a body of body_size_ claims, up to what has
    // come, cut where a header is found among them.
    std::optional<qsizetype> header_in_body(qsizetype left);
    // Looks for the next header from start_; false until one is found.
    bool seek_header();

    QByteArray buffer_;
    qsizetype start_ = 0; // bytes before it are taken
    qint64 body_size_ = -1; // of the message whose header has been read, or -1
    qsizetype scanned_ = 0; // bytes of the body looked through for a header
    bool seeking_ = false; // bytes from start_ are skipped up to the next header
    qint64 skipped_ = 0; // by the seek under way
    bool report_skip_ = false; // whether the seek is a fault of its own
    std::vector<QString> faults_;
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
