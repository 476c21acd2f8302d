#pragma once

#include "check/checker.h"
#include "check/columns.h"
#include "check/line_rules.h"
#include "lsp/pictures.h"
#include "picture/picture_file.h"
#include "script/scenario.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string_view>

// An open document: its text as the client has it, its line list mended
// with each change, its findings, and the places of the protocol (lines and
// characters in the client's unit) turned into bytes of the text and back.
namespace velmora::lsp {

struct server_tools;

constexpr QByteArrayView byte_order_mark("\xEF\xBB\xBF");

// What the file a document's URI names holds as saved, where an editor's
// text does not show it: whether it starts with a byte-order mark, and the
// player's report when it refuses the file (bytes that are not UTF-8, which
// an editor may decode as UTF-16 or Shift-JIS; more than memory can hold).
// Only a regular file is read: a device or a pipe is never opened.
struct saved_file {
    bool with_mark = false;
    QString fault; // the finding's text ("LINE: what is wrong" or a sentence about the file), or empty
};
// `text` is the editor's, which the file mostly holds.
saved_file saved_file_of(const QString& uri, QByteArrayView text);

// An open document, by its URI.
struct document {
    QString uri;
    QString folder; // of the document's file; empty for the working directory
    QByteArray text;
    // Over `text`; the lines of a stand-in when the text is no scenario (not
    // UTF-8, more than can be held), and `load_error` says why.
    std::optional<scenario> script;
    QString load_error;
    std::optional<check_outcome> outcome; // nothing until checked after the last change
    bool published = false;
    check_tools tools;
    // The pictures the tools were asked about since the last check began, by
    // name, as their files were then.
    std::shared_ptr<pictures_seen> pictures = std::make_shared<pictures_seen>();
    // Editors hide a saved file's byte-order mark and send the text without
    // it; the player reads it as a character of the first line. While the
    // saved file has the mark and the client's text does not, `text` starts
    // with it, and the client's characters on line 0 start after it.
    bool saved_with_mark = false;
    bool hidden_mark = false;
    // The player refuses the saved file (its bytes are not UTF-8, say)
    // whatever the editor shows, and this is the one finding.
    QString saved_fault;

    // The bytes of line i that the client does not have.
    qsizetype hidden_prefix(qsizetype i) const
    {
        const std::string_view mark(byte_order_mark.data(), size_t(byte_order_mark.size()));
        return i == 0 && hidden_mark && line(0).starts_with(mark) ? byte_order_mark.size() : 0;
    }

    // Puts the saved file's mark before the client's text, or takes it away
    // when the file has none or the client's text has its own.
    void settle_mark();

    // Loads the line list again from the whole text, findings and kept findings afresh.
    void reload();

    // Replaces bytes [from, to) of the text. The line list of a scenario is
    // mended, reading again only the lines about the change; other text is
    // left without one, to be loaded again.
    void replace(qsizetype from, qsizetype to, const QByteArray& inserted);

    // Text that is no scenario still has its lines, so that the places the
    // client gives keep their meaning: the lines of a stand-in in which each
    // byte that starts no UTF-8 sequence is '?', one character of one byte, as
    // the columns count it.
    std::optional<scenario> lines_of_faulty_text() const;

    // The findings are made again before they are next published.
    void check_again()
    {
        outcome.reset();
        published = false;
    }

    // Whether a picture the last check read has changed since, or is one of
    // `files` (by file_key).
    bool read_picture_changed() const;
    bool read_picture_at(const std::set<QString>& files) const;

    // The findings of the text as it is now, checked when first asked for
    // after a change.
    const check_outcome& checked();

    qsizetype line_count() const { return script->size(); }
    std::string_view line(qsizetype i) const { return script->line(i); }
    // Where line i starts in the text (line 0 starts where the line list's
    // bytes do); the end for the end entry.
    qsizetype line_offset(qsizetype i) const
    {
        if (i + 1 >= script->size())
            return text.size();
        return qsizetype(script->line(i).data() - script->line(0).data());
    }
};

// A place in a document: its line and a byte offset within the line's text.
struct place {
    qsizetype line = 0;
    qsizetype byte = 0;
};

// The place of an LSP position, held within the document; a position that
// is none is refused as read_position refuses it, naming `field`. The
// client's characters start after a byte-order mark that it does not have.
place place_in(const document& doc, const QJsonValue& position, const QString& field, column_unit unit);

// The client's character for byte `byte` of line `line`: a place in a
// byte-order mark that the client does not have is the start of its line.
int client_units(const document& doc, qsizetype line, qsizetype byte, column_unit unit);

QJsonObject position_of(const document& doc, qsizetype line, qsizetype byte, column_unit unit);

// The range of `part`, a view into line `line`.
QJsonObject range_of(const document& doc, qsizetype line, std::string_view part, column_unit unit);

// Whether byte `byte` of `raw` lies in `part` (a view into it) or at its end.
bool contains(std::string_view raw, std::string_view part, qsizetype byte);

// A request about a document, as the server hands it to the answer's maker.
struct document_request {
    document& doc;
    const QJsonObject& params;
    column_unit unit;
    const server_tools& tools;
};

} // namespace velmora::lsp
