/*
 * Answers requests about labels by reading the script's lines afresh, with nothing kept between
 * calls. For a request at a place, the place becomes the mention on its line, the mention leads to
 * a label line, and the scan for uses gathers the lines that lead there; the results go out as
 * ranges in the request's unit. A rename takes the same path and only returns edits, leaving the
 * script as it is. Names are views into the script's lines, so the script must stay unchanged
 * until the answer is built.
 */
#include "lsp/navigation.h"
#include "script/language.h"

#include "lsp/protocol.h"
#include "script/commands.h"
#include "script/line_grammar.h"

#include <QJsonArray>
#include <QJsonObject>

#include <string>

namespace velmora::lsp {

namespace {

// Why a new label name cannot stand in a label line and in the fields that
// name labels; nothing when it can. The name is tried in each line as the
// grammar reads it.
std::optional<QString> refusal_of_name(const QString& new_name)
{
    // The checks up to the escape test come before the trial lines so that each of these causes
    // gets its own message.
    if (new_name.isEmpty())
        return translate("language server", "a label name cannot be empty");
    if (new_name.contains(QLatin1Char(' ')))
        return translate("language server", "a label name cannot hold a space: a command's fields are cut at spaces");
    if (new_name.contains(QLatin1Char('\n')) || new_name.contains(QLatin1Char('\r')))
        return translate("language server", "a label name cannot hold a line break");
    // Held in a variable because `name` is only a view and would dangle over a temporary.
    const QByteArray bytes = new_name.toUtf8();
    const std::string_view name(bytes.constData(), size_t(bytes.size()));
    if (has_escape(name))
        return translate("language server", "a label name cannot hold \"\\n\": no jump reaches such a label");
    // The name is set into each form that can hold it and must come back unchanged from all three:
    // "end" with a tab after it comes back from the label line as "end", which differs, so it is
    // refused.
    const std::string label_line = "## " + std::string(name);
    const std::string jump_line = "#jump " + std::string(name);
    const std::string branch_line = "#branch 1 choice " + std::string(name) + " n";
    const auto as_label = label_name(label_line);
    const jump_form jump = read_jump(split_fields(normalise(jump_line)));
    const branch_form branch = read_branch(split_fields(normalise(branch_line)));
    if (!as_label || *as_label != name || jump.fault || jump.name != name || branch.fault || branch.label != name)
        return translate("language server", "a label name cannot start or end with white space, which a label line trims");
    return std::nullopt;
}

QJsonObject location(const QString& uri, const QJsonObject& range)
{
    return QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("range"), range}};
}

} // namespace

std::optional<mention> mention_on(const scenario& script, qsizetype i)
{
    const std::string_view raw = script.line(i);
    // The label form is tried first and on the raw line; only a line that is no label is
    // normalised and read as a command.
    if (const auto name = label_name(raw))
        return mention{mention::label_line, i, *name};
    const std::string_view line = normalise(raw);
    if (kind_of(line) != line_kind::command)
        return std::nullopt;
    const fields f = split_fields(line);
    switch (command_of(f)) {
    case command::jump: {
        const jump_form form = read_jump(f);
        // A jump with a fault counts as naming nothing, so references and renames pass it over.
        if (form.fault)
            return std::nullopt;
        return mention{mention::jump, i, form.name};
    }
    case command::branch: {
        // A line that fails before its choice is added names no label.
        const branch_form form = read_branch(f);
        if (form.fault)
            return std::nullopt;
        return mention{mention::choice, i, form.label};
    }
    // No other command yields a mention, so a line has at most one, and the edits of a rename, one
    // to a line, cannot overlap.
    default:
        return std::nullopt;
    }
}

std::optional<qsizetype> label_line_of(const scenario& script, const mention& m)
{
    if (m.kind == mention::label_line)
        return m.line;
    return script.jump_target(m.name);
}

std::vector<mention> uses_of(const scenario& script, std::optional<qsizetype> target, std::string_view name)
{
    std::vector<mention> uses;
    for (qsizetype i = 0; i + 1 < script.size(); ++i) {
        const auto m = mention_on(script, i);
        if (!m || m->kind == mention::label_line)
            continue;
        if (target ? script.jump_target(m->name) == target : m->name == name)
            uses.push_back(*m);
    }
    return uses;
}

std::optional<mention> mention_at(const scenario& script, const place& at)
{
    auto m = mention_on(script, at.line);
    // Being on the right line is not enough: a place on the command word or in another field gives
    // nothing.
    if (m && contains(script.line(at.line), m->name, at.byte))
        return m;
    return std::nullopt;
}

QJsonValue definition_of(const document_request& r)
{
    document& doc = r.doc;
    const auto m = mention_at(*doc.script, place_in(doc, r.params.value(QStringLiteral("position")), QStringLiteral("position"), r.unit));
    if (!m)
        return QJsonValue::Null;
    // On a label line, the line that jumps to its name go to.
    const auto target = m->kind == mention::label_line ? doc.script->jump_target(m->name) : label_line_of(*doc.script, *m);
    // Nothing is found for a use of a missing label. A label hidden by an earlier one of its name
    // leads to that earlier line, not to itself.
    if (!target)
        return QJsonValue::Null;
    // The target came from jump_target, so it is taken to be a label line and label_name is
    // dereferenced without a test.
    const std::string_view raw = doc.script->line(*target);
    return location(doc.uri, range_of(doc, *target, *label_name(raw), r.unit));
}

QJsonValue references_to(const document_request& r)
{
    document& doc = r.doc;
    const scenario& script = *doc.script;
    const auto m = mention_at(script, place_in(doc, r.params.value(QStringLiteral("position")), QStringLiteral("position"), r.unit));
    if (!m)
        return QJsonValue::Null;
    // Unlike in definition_of, a hidden label stands for its own line here, so it can list its
    // declaration but no uses.
    const auto target = label_line_of(script, *m);
    QJsonArray found;
    // A missing or mistyped "context" reads as an empty object and then as false.
    const bool with_declaration
        = r.params.value(QStringLiteral("context")).toObject().value(QStringLiteral("includeDeclaration")).toBool();
    if (with_declaration && target) {
        const std::string_view raw = script.line(*target);
        found.append(location(doc.uri, range_of(doc, *target, *label_name(raw), r.unit)));
    }
    for (const mention& use : uses_of(script, target, m->name))
        found.append(location(doc.uri, range_of(doc, use.line, use.name, r.unit)));
    // An empty array says that the label has no uses; the null above says that there is no label
    // name at the place.
    return found;
}

QJsonValue prepare_rename(const document_request& r)
{
    document& doc = r.doc;
    const auto m = mention_at(*doc.script, place_in(doc, r.params.value(QStringLiteral("position")), QStringLiteral("position"), r.unit));
    // A use that leads nowhere is turned down already here, since rename_label would answer it
    // with an error.
    if (!m || !label_line_of(*doc.script, *m))
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("range"), range_of(doc, m->line, m->name, r.unit)},
                       {QStringLiteral("placeholder"), text_of(m->name)}};
}

QJsonValue rename_label(const document_request& r)
{
    document& doc = r.doc;
    const scenario& script = *doc.script;
    const auto m = mention_at(script, place_in(doc, r.params.value(QStringLiteral("position")), QStringLiteral("position"), r.unit));
    if (!m)
        throw rpc_error{request_failed, translate("language server", "there is no label name here")};
    const auto target = label_line_of(script, *m);
    if (!target)
        throw rpc_error{request_failed, translate("language server", "no label line is \"## %1\"").arg(text_of(m->name))};
    const QString new_name = r.params.value(QStringLiteral("newName")).toString();
    if (const auto why = refusal_of_name(new_name))
        throw rpc_error{invalid_params, *why};
    const QByteArray new_bytes = new_name.toUtf8();
    const std::string_view raw = script.line(*target);
    const std::string_view old_name = *label_name(raw);
    const auto taken = script.jump_target(std::string_view(new_bytes.constData(), size_t(new_bytes.size())));
    // Finding the target itself is no clash, so a label may be given the name it already has.
    if (taken && *taken != *target) {
        throw rpc_error{request_failed, translate("language server", "label \"%1\" is already on line %2, where the jumps would then lead")
                                            .arg(new_name)
                                            .arg(*taken + 1)};
    }
    // Every range is measured in the unchanged text, as the protocol expects of edits that are
    // applied together.
    QJsonArray edits;
    const auto edit = [&](qsizetype line, std::string_view part) {
        edits.append(QJsonObject{{QStringLiteral("range"), range_of(doc, line, part, r.unit)},
                                 {QStringLiteral("newText"), new_name}});
    };
    edit(*target, old_name);
    // A label hidden by one of the same name above it has no uses of its own.
    if (script.jump_target(old_name) == target) {
        for (const mention& use : uses_of(script, target, old_name))
            edit(use.line, use.name);
    }
    return QJsonObject{{QStringLiteral("changes"), QJsonObject{{doc.uri, edits}}}};
}

QJsonValue document_symbols(const document_request& r)
{
    document& doc = r.doc;
    QJsonArray symbols;
    const scenario& script = *doc.script;
    for (qsizetype i = 0; i + 1 < script.size(); ++i) {
        const std::string_view raw = script.line(i);
        const auto name = label_name(raw);
        if (!name)
            continue;
        // The protocol wants "selectionRange" inside "range": the name lies within the trimmed
        // line. Labels that share a name each get a symbol.
        symbols.append(QJsonObject{{QStringLiteral("name"), text_of(*name)},
                                   {QStringLiteral("kind"), symbol_key},
                                   {QStringLiteral("range"), range_of(doc, i, trim_raw(raw), r.unit)},
                                   {QStringLiteral("selectionRange"), range_of(doc, i, *name, r.unit)}});
    }
    return symbols;
}

} // namespace velmora::lsp
