/*
 * Answers an editor's requests for completion, hover text and quick fixes in an open script. The
 * handlers turn the positions of a request, counted in r.unit, into lines and byte offsets with
 * place_in, and turn byte offsets back into positions for the ranges they return. Completion and
 * hover work on string views that point into the raw script line, so differences of pointers give
 * those offsets; a view of a copied string would break them. Both dereference doc.script untested,
 * so it must be set before they run. Quick fixes, and whether a label is reached, come from
 * doc.checked().
 */
#include "lsp/answers.h"
#include "script/language.h"

#include "check/suggestions.h"
#include "lsp/diagnostics.h"
#include "lsp/navigation.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "picture/picture_file.h"
#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/step_failure.h"
#include "stage/message_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <string>

namespace velmora::lsp {

namespace {

// Whether a picture's file name can be written in the field of `c` (#back or
// #putChar) that names it: read as the grammar reads that line, the field must
// give the name again (a space cuts it, "\\n" in it is a line break, a last
// field loses white space at its end). A control character or a line break is
// no name anyone can type into a field either.
bool field_can_name_picture(const QString& name, command c)
{
    // Refused are the control characters below U+0020 and from U+007F to U+009F, and the two
    // Unicode separators U+2028 and U+2029, which break a line without being control characters.
    const bool typeable = std::none_of(name.begin(), name.end(), [](QChar ch) {
        const char16_t u = ch.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
    if (!typeable)
        return false;
    // The line built from these bytes is kept in a named string in either branch, because the
    // fields and the form read from it are views that must not outlive it.
    const std::string bytes = name.toStdString();
    if (c == command::back) {
        const std::string line = "#back " + bytes;
        const back_form form = read_back(split_fields(normalise(line)));
        return !form.fault && decode_text(form.name) == name;
    }
    // The slot L completes the command and makes the name a middle field, as it is in a real
    // #putChar line. For #back the name is the last field, so the two commands can accept
    // different names.
    const std::string line = "#putChar " + bytes + " L";
    const put_char_form form = read_put_char(split_fields(normalise(line)));
    return !form.fault && decode_text(form.name) == name;
}

// `label_line` counts from zero and must be a label line, since the result of label_name is
// dereferenced untested. The lines in the text count from one.
QString label_summary(document& doc, qsizetype label_line)
{
    const scenario& script = *doc.script;
    const std::string_view name = *label_name(script.line(label_line));
    const auto first = script.jump_target(name);
    if (first != label_line) {
        if (!first)
            return translate("language server", "label \"%1\" on line %2: no jump or choice can name it").arg(text_of(name)).arg(label_line + 1);
        return translate("language server", "label \"%1\" on line %2: every jump to it goes to line %3, the first label of that name")
            .arg(text_of(name))
            .arg(label_line + 1)
            .arg(*first + 1);
    }
    int jumps = 0;
    int choices = 0;
    // Only the first label of its name gets here, so the uses counted are those that really lead
    // to this line.
    for (const mention& use : uses_of(script, label_line, name))
        ++(use.kind == mention::jump ? jumps : choices);
    const bool reached = doc.checked().reached[size_t(label_line)];
    //: %1 is the label's name, %2 its line, %n the count of jumps, %3 the count of choices ("%n choice(s)")
    const QString text = reached ? translate("language server",
                                             "label \"%1\" on line %2: %n jump(s) and %3 lead to it; a path from the top "
                                             "reaches it",
                                             nullptr, jumps)
                                 : translate("language server",
                                             "label \"%1\" on line %2: %n jump(s) and %3 lead to it; no path from the top "
                                             "reaches it",
                                             nullptr, jumps);
    // The three values go in with one call, which fills the places in a single pass: a label whose
    // name contains "%2" is shown as it is. The choices are translated apart because a translated
    // text takes one %n, and that is the count of jumps.
    return text.arg(text_of(name), QString::number(label_line + 1),
                    translate("language server", "%n choice(s)", nullptr, choices));
}

// The caller must have made sure that doc.tools.picture_fault is set, as it is called here
// untested.
QString picture_summary(document& doc, std::string_view name)
{
    const QString decoded = decode_text(name);
    if (const auto fault = doc.tools.picture_fault(decoded))
        //: %1 is the player's report on the picture
        return translate("language server", "the player refuses it: %1").arg(*fault);
    QSize size;
    // The file can change or vanish between the two looks at it, so a failure to load is reported
    // like a refusal and does not end the request.
    try {
        size = load_picture(decoded, doc.folder).size();
    } catch (const step_failure& failure) {
        return translate("language server", "the player refuses it: %1").arg(failure.what); // changed since the check
    }
    // The format is named from the file's first bytes, not from its extension. If the file no
    // longer opens, `head` stays empty and the size is still given.
    QFile file(picture_path(decoded, doc.folder));
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(64);
    return translate("language server", "%1 picture, %2 × %3 pixels").arg(picture_format_name(head)).arg(size.width()).arg(size.height());
}

} // namespace

QJsonValue completion_items(const document_request& r)
{
    document& doc = r.doc;
    QJsonArray items;
    const scenario& script = *doc.script;
    const place at = place_in(doc, r.params.value(QStringLiteral("position")), QStringLiteral("position"), r.unit);
    const std::string_view raw = script.line(at.line);
    const std::string_view line = normalise(raw);
    // A place in the white space before the line's first character belongs to no field.
    if (line.empty() || line.data() - raw.data() > at.byte)
        return items;
    // The fields up to the place: the last is the one being written.
    const fields before = split_fields(std::string_view(line.data(), size_t(raw.data() + at.byte - line.data())));
    // Fields count from one, so before[before.count] is the last. For "#jump top" with the place
    // after "to", the count is 2 and the field is "to", starting at byte 6.
    const std::string_view field = before[before.count];
    const qsizetype field_start = qsizetype(field.data() - raw.data());
    const size_t space = raw.find(' ', size_t(at.byte));
    const qsizetype text_end = qsizetype(trim_raw(raw).data() - raw.data() + trim_raw(raw).size());
    // The edit replaces the whole word, also what stands after the place: in "#jump top" with the
    // place at byte 8 it covers bytes 6 to 9, so that choosing "start" does not leave "startp".
    // The maximum keeps the end from falling before a place in white space after the text.
    const qsizetype field_end = std::max(at.byte, space == std::string_view::npos ? text_end : qsizetype(space));
    const QJsonObject range{{QStringLiteral("start"), position_of(doc, at.line, field_start, r.unit)},
                            {QStringLiteral("end"), position_of(doc, at.line, field_end, r.unit)}};
    const auto add = [&](const QString& word, int kind, const QString& detail) {
        items.append(QJsonObject{{QStringLiteral("label"), word},
                                 {QStringLiteral("kind"), kind},
                                 {QStringLiteral("detail"), detail},
                                 {QStringLiteral("textEdit"), QJsonObject{{QStringLiteral("range"), range},
                                                                          {QStringLiteral("newText"), word}}}});
    };
    if (before.count == 1) {
        if (!field.starts_with('#'))
            return items;
        // The # is part of the field being replaced, so the keywords are given with it. All five
        // are offered whatever letters follow it.
        for (const command c : {command::back, command::put_char, command::branch, command::jump, command::end})
            add(text_of(keyword_of(c)), completion_keyword, QStringLiteral("command"));
        return items;
    }
    const command c = command_of(before);
    // A label is the second field of #jump and the fourth of #branch.
    const bool names_label = (c == command::jump && before.count == 2) || (c == command::branch && before.count == 4);
    const bool names_picture = (c == command::back || c == command::put_char) && before.count == 2;
    if (names_label) {
        // Of several labels with one name only the first is offered, as a jump goes there. A name
        // with a space is left out because the field would end at the space.
        for (const quint32 i : script.label_lines()) {
            const std::string_view name = *label_name(script.line(i));
            // Only names that a field can give lead anywhere.
            if (script.jump_target(name) == qsizetype(i) && name.find(' ') == std::string_view::npos)
                add(text_of(name), completion_reference, translate("language server", "label on line %1").arg(i + 1));
        }
    } else if (names_picture && doc.tools.picture_fault) {
        const QDir folder(doc.folder.isEmpty() ? QStringLiteral(".") : doc.folder);
        // Hidden files are asked for by name of the flag, since a directory listing leaves them
        // out otherwise. Folders below this one are not searched.
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            const QString name = file.fileName();
            // The test of the name comes first, so that picture_fault is asked only about files
            // the field could name.
            if (field_can_name_picture(name, c) && !doc.tools.picture_fault(name))
                add(name, completion_file, QStringLiteral("picture"));
        }
    } else if (c == command::put_char && before.count == 3) {
        add(QStringLiteral("L"), completion_enum_member, translate("language server", "left slot"));
        add(QStringLiteral("C"), completion_enum_member, translate("language server", "centre slot"));
        add(QStringLiteral("R"), completion_enum_member, translate("language server", "right slot"));
    }
    return items;
}

QJsonValue hover_at(const document_request& r)
{
    document& doc = r.doc;
    const scenario& script = *doc.script;
    const place at = place_in(doc, r.params.value(QStringLiteral("position")), QStringLiteral("position"), r.unit);
    const std::string_view raw = script.line(at.line);
    QString text;
    // Must be a view into `raw`: both the test of the place and the returned range are worked out
    // from where it lies.
    std::string_view part;
    if (const auto m = mention_at(script, at)) {
        part = m->name;
        const auto target = label_line_of(script, *m);
        if (!target)
            text = translate("language server", "no label line is \"## %1\"").arg(text_of(m->name));
        else
            text = label_summary(doc, *target);
    } else {
        const std::string_view line = normalise(raw);
        if (kind_of(line) == line_kind::text && r.tools.rows_of) {
            part = trim_raw(raw);
            // One row more than the box holds is enough to tell a text that overflows from one
            // that just fills it, as the report gives no higher number.
            const int rows = r.tools.rows_of(line, message_box::rows + 1);
            text = rows > message_box::rows
                ? translate("language server", "this text needs more than the message box's %1 lines; the rest is cut off").arg(message_box::rows)
                : translate("language server", "this text fills %1 of the message box's %2 lines").arg(rows).arg(message_box::rows);
        } else if (kind_of(line) == line_kind::command && doc.tools.picture_fault) {
            const fields f = split_fields(line);
            const command c = command_of(f);
            std::string_view name;
            if (c == command::back && !read_back(f).fault)
                name = read_back(f).name;
            else if (c == command::put_char && !read_put_char(f).fault)
                name = read_put_char(f).name;
            // A name that was never set has a null data pointer, which marks a command without a
            // picture or with a fault in its fields.
            if (name.data() && contains(raw, name, at.byte)) {
                part = name;
                text = picture_summary(doc, name);
            }
        }
        // The part of a text line leaves out the white space around it, so a place out there gets
        // null, which the protocol takes as no hover.
        if (!contains(raw, part, at.byte))
            return QJsonValue::Null;
    }
    // Names from the script are quoted as the diagnostics quote them, on one line.
    return QJsonObject{{QStringLiteral("contents"),
                        QJsonObject{{QStringLiteral("kind"), QStringLiteral("plaintext")},
                                    {QStringLiteral("value"), on_one_line(text)}}},
                       {QStringLiteral("range"), range_of(doc, at.line, part, r.unit)}};
}

QJsonValue code_actions(const document_request& r)
{
    document& doc = r.doc;
    const QJsonObject range = r.params.value(QStringLiteral("range")).toObject();
    const place from = place_in(doc, range.value(QStringLiteral("start")), QStringLiteral("range.start"), r.unit);
    const place to = place_in(doc, range.value(QStringLiteral("end")), QStringLiteral("range.end"), r.unit);
    QJsonArray actions;
    for (const finding& f : doc.checked().findings) {
        const qsizetype line = f.line - 1;
        if (f.fix.isEmpty() || line < from.line || line > to.line)
            continue;
        // The edit takes its range from the diagnostic, so the text replaced is exactly the text
        // the editor underlines.
        const QJsonObject d = diagnostic(doc, f, r.unit);
        const QJsonObject edit{{QStringLiteral("range"), d.value(QStringLiteral("range"))}, {QStringLiteral("newText"), f.fix}};
        // The title names invisible characters in the fix, while the edit inserts the fix
        // unchanged.
        actions.append(QJsonObject{
            {QStringLiteral("title"), translate("language server", "Replace with %1").arg(spelled_suggestion("", f.fix.toStdString()))},
            {QStringLiteral("kind"), QStringLiteral("quickfix")},
            {QStringLiteral("isPreferred"), true},
            {QStringLiteral("diagnostics"), QJsonArray{d}},
            {QStringLiteral("edit"), QJsonObject{{QStringLiteral("changes"), QJsonObject{{doc.uri, QJsonArray{edit}}}}}},
        });
    }
    return actions;
}

} // namespace velmora::lsp
