#include "lsp/document.h"

#include "lsp/protocol.h"
#include "script/utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace velmora::lsp {

namespace {

int characters_in(std::string_view text)
{
    int count = 0;
    for (const char c : text)
        count += !utf8::is_continuation(static_cast<unsigned char>(c));
    return count;
}

// The UTF-16 units of well-formed UTF-8: one for each character, two for
// those of four bytes.
int utf16_units_in(std::string_view text)
{
    int count = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        count += int(!utf8::is_continuation(b)) + int(b >= 0xF0);
    }
    return count;
}

// The units of `unit` in the first `byte` bytes of a line. A document's lines
// are well-formed UTF-8 (text that is not has its stand-in), so up to a
// character's start bytes and UTF-16 units are counted without decoding.
int units_before(std::string_view raw, qsizetype byte, column_unit unit)
{
    const std::string_view before = raw.substr(0, size_t(std::clamp<qsizetype>(byte, 0, qsizetype(raw.size()))));
    const bool at_character = before.size() == raw.size()
        || !utf8::is_continuation(static_cast<unsigned char>(raw[before.size()]));
    if (at_character && unit == column_unit::byte)
        return int(before.size());
    if (at_character && unit == column_unit::utf16)
        return utf16_units_in(before);
    return units_of(before, characters_in(before), unit);
}

} // namespace

namespace {

// Whether the file holds exactly `text` from byte `from` on. Read a piece at
// a time into one small buffer: a large file costs no memory of its size.
bool holds_text(QFile& file, qint64 from, QByteArrayView text)
{
    if (file.size() - from != text.size() || !file.seek(from))
        return false;
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    for (qsizetype at = 0; at < text.size();) {
        const qint64 n = file.read(piece.data(), std::min(piece.size(), text.size() - at));
        if (n <= 0 || QByteArrayView(piece.constData(), n) != text.sliced(at, n))
            return false;
        at += n;
    }
    return true;
}

} // namespace

saved_file saved_file_of(const QString& uri, QByteArrayView text)
{
    const QUrl url(uri);
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return saved_file{};
    const QString path = url.toLocalFile();
    saved_file saved;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        saved.with_mark = file.read(byte_order_mark.size()) == byte_order_mark;
        // Mostly the file holds the editor's text (after a mark the editor
        // hides): the text's own load then says all there is to say.
        const bool mark_hidden = saved.with_mark && !text.startsWith(byte_order_mark);
        if (holds_text(file, mark_hidden ? byte_order_mark.size() : 0, text))
            return saved;
    }
    // The player's load of the file, as the command line's checker reports it.
    if (const auto error = scenario::load_fault(path))
        saved.fault = *error;
    return saved;
}

void document::settle_mark()
{
    const qsizetype hidden = hidden_mark ? byte_order_mark.size() : 0;
    const bool client_has_mark = QByteArrayView(text).sliced(hidden).startsWith(byte_order_mark);
    const bool hide = saved_with_mark && !client_has_mark;
    if (hide == hidden_mark)
        return;
    script.reset(); // the line list lets go of the text first, so that it is changed in place
    if (hide)
        text.prepend(byte_order_mark);
    else
        text.remove(0, byte_order_mark.size());
    hidden_mark = hide;
}

void document::reload()
{
    outcome.reset();
    published = false;
    script.reset();
    if (tools.kept_lines)
        tools.kept_lines->clear();
    load_error.clear();
    script = scenario::from_bytes(text, &load_error);
    if (!script)
        script = lines_of_faulty_text();
}

void document::replace(qsizetype from, qsizetype to, const QByteArray& inserted)
{
    if (!script || !load_error.isEmpty()) {
        script.reset(); // the line list lets go of the text first, so that it is changed in place
        text.replace(from, to - from, inserted);
        return;
    }
    scenario::entries_changed changed;
    script = scenario::after_replace(std::move(*script), text, from, to, inserted, &load_error, &changed);
    if (tools.kept_lines)
        tools.kept_lines->replace_lines(changed.first, changed.removed, changed.added);
}

std::optional<scenario> document::lines_of_faulty_text() const
{
    QString ignored;
    QByteArray stand_in = text;
    auto* const begin = reinterpret_cast<unsigned char*>(stand_in.data());
    const auto* const end = begin + stand_in.size();
    for (unsigned char* p = begin; p < end;) {
        int length = 0;
        utf8::decode(p, end, &length);
        if (length == 0) {
            *p = '?';
            length = 1;
        }
        p += length;
    }
    // Lines that cannot be held are none.
    auto lines = scenario::from_bytes(std::move(stand_in), &ignored);
    return lines ? std::move(lines) : scenario::from_bytes(QByteArray(), &ignored);
}

bool document::read_picture_changed() const
{
    return std::any_of(pictures->begin(), pictures->end(), [&](const auto& seen) {
        return file_state::of(picture_path(seen.first, folder)) != seen.second;
    });
}

bool document::read_picture_at(const std::set<QString>& files) const
{
    return std::any_of(pictures->begin(), pictures->end(), [&](const auto& seen) {
        return files.contains(file_key(picture_path(seen.first, folder)));
    });
}

const check_outcome& document::checked()
{
    if (!outcome) {
        pictures->clear();
        if (load_error.isEmpty() && saved_fault.isEmpty()) {
            outcome = check_script_outcome(*script, tools);
        } else {
            // Text the line list refuses (not UTF-8, larger than any scenario),
            // or a saved file that is not UTF-8, is one finding, as the command
            // line gives it; the player refuses it, so no line is reached.
            outcome = check_outcome{};
            outcome->findings.push_back(load_finding(saved_fault.isEmpty() ? load_error : saved_fault));
            // The saved file's lines are those of the editor's text, decoded; a
            // place past them is held to the last.
            finding& f = outcome->findings.back();
            f.line = std::min<qsizetype>(f.line, script->size());
            outcome->reached.assign(size_t(script->size()), false);
        }
    }
    return *outcome;
}

place place_in(const document& doc, const QJsonValue& position, const QString& field, column_unit unit)
{
    const position_given p = read_position(position, field);
    place at;
    at.line = std::min<qint64>(p.line, doc.line_count() - 1);
    const qsizetype hidden = doc.hidden_prefix(at.line);
    const std::string_view raw = doc.line(at.line).substr(size_t(hidden));
    // No line holds more units than twice its bytes; a place past its end is its end.
    const qint64 units = std::min<qint64>(p.character, qint64(raw.size()) * 2 + 2);
    const int column = character_column(raw, int(units), unit);
    at.byte = hidden + std::min<qsizetype>(units_of(raw, column - 1, column_unit::byte), qsizetype(raw.size()));
    return at;
}

int client_units(const document& doc, qsizetype line, qsizetype byte, column_unit unit)
{
    const qsizetype hidden = doc.hidden_prefix(line);
    return units_before(doc.line(line).substr(size_t(hidden)), byte - hidden, unit);
}

QJsonObject position_of(const document& doc, qsizetype line, qsizetype byte, column_unit unit)
{
    return QJsonObject{{QStringLiteral("line"), double(line)},
                       {QStringLiteral("character"), client_units(doc, line, byte, unit)}};
}

QJsonObject range_of(const document& doc, qsizetype line, std::string_view part, column_unit unit)
{
    const std::string_view raw = doc.line(line);
    const qsizetype from = part.data() ? qsizetype(part.data() - raw.data()) : qsizetype(raw.size());
    return QJsonObject{{QStringLiteral("start"), position_of(doc, line, from, unit)},
                       {QStringLiteral("end"), position_of(doc, line, from + qsizetype(part.size()), unit)}};
}

bool contains(std::string_view raw, std::string_view part, qsizetype byte)
{
    if (!part.data())
        return false;
    const qsizetype from = qsizetype(part.data() - raw.data());
    return byte >= from && byte <= from + qsizetype(part.size());
}

} // namespace velmora::lsp
