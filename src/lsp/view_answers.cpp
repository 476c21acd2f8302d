#include "lsp/view_answers.h"
#include "script/language.h"

#include "check/paths.h"
#include "lsp/folder_entered.h"
#include "lsp/framing.h"
#include "script/commands.h"
#include "script/line_grammar.h"
#include "views/line_shot.h"
#include "views/story_map.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::lsp {

namespace {

QString caption_of(const scenario& script, qsizetype branch_line)
{
    const branch_form form = read_branch(split_fields(normalise(script.line(branch_line))));
    return decode_text(form.caption);
}

QJsonArray inputs_json(const scenario& script, const std::vector<play_input>& inputs)
{
    QJsonArray out;
    for (const play_input& input : inputs) {
        if (input.on_message_box()) {
            out.append(QJsonObject{{QStringLiteral("line"), -1}});
            continue;
        }
        out.append(QJsonObject{{QStringLiteral("line"), double(input.pressed_line)},
                               {QStringLiteral("choice"), double(input.choice)},
                               {QStringLiteral("caption"), caption_of(script, input.pressed_line)}});
    }
    return out;
}

QString kind_name(map_node::kind kind)
{
    switch (kind) {
    case map_node::kind::start:
        return QStringLiteral("start");
    case map_node::kind::scene:
        return QStringLiteral("scene");
    case map_node::kind::end:
        return QStringLiteral("end");
    case map_node::kind::missing:
        return QStringLiteral("missing");
    }
    return QString();
}

QString method_of(const QJsonObject& message) { return message.value(QStringLiteral("method")).toString(); }

} // namespace

QJsonObject preview_capabilities(bool with_shot)
{
    QJsonObject offered{{QLatin1String(map_method), true}};
    if (with_shot) {
        offered.insert(QLatin1String(shot_method), true);
        offered.insert(QLatin1String(play_method), true);
    }
    return offered;
}

QByteArray png_of(const QImage& picture)
{
    QByteArray png;
    QBuffer encoded(&png);
    if (!encoded.open(QIODevice::WriteOnly) || !picture.save(&encoded, "PNG"))
        return QByteArray();
    return png;
}

QJsonObject shot_answer(const QByteArray& text, qsizetype line, const check_tools& tools, const QString& folder,
                        const shooter& shoot)
{
    const folder_entered entered(folder);
    // The player takes a line list of its own.
    QString ignored;
    scenario script = *scenario::from_bytes(text, &ignored);
    auto inputs = inputs_to_shoot(script, line, tools.picture_fault);
    if (const QString* why = std::get_if<QString>(&inputs))
        return QJsonObject{{QStringLiteral("line"), double(line)}, {QStringLiteral("reason"), *why}};
    const auto& path = std::get<std::vector<play_input>>(inputs);
    const QJsonArray presses = inputs_json(script, path);
    const QImage picture = shoot(std::move(script), path);
    const QByteArray png = png_of(picture);
    if (png.isEmpty())
        return QJsonObject{{QStringLiteral("line"), double(line)},
                           {QStringLiteral("reason"), translate("language server", "the picture cannot be made into a PNG")}};
    return QJsonObject{{QStringLiteral("line"), double(line)},
                       {QStringLiteral("image"), QString::fromLatin1(png.toBase64())},
                       {QStringLiteral("width"), picture.width()},
                       {QStringLiteral("height"), picture.height()},
                       {QStringLiteral("inputs"), presses}};
}

QJsonObject map_answer(const scenario& script, const check_tools& tools, const std::optional<QString>& around)
{
    std::optional<qsizetype> around_line;
    if (around) {
        const QByteArray name = around->toUtf8();
        around_line = script.find_label(std::string_view(name.constData(), size_t(name.size())));
        if (!around_line)
            return refused_answer(-1, translate("language server", "no label line is \"## %1\"").arg(*around));
    }
    play_paths paths(script, tools.picture_fault);
    paths.explore();
    story_map map = make_story_map(script, paths);
    if (around_line)
        map = map_around(map, *scene_node(map, *around_line));
    QJsonArray nodes;
    for (const map_node& node : map.nodes) {
        nodes.append(QJsonObject{{QStringLiteral("id"), node.id()},
                                 {QStringLiteral("kind"), kind_name(node.type)},
                                 {QStringLiteral("name"), node.name},
                                 {QStringLiteral("line"), double(node.line)},
                                 {QStringLiteral("end"), double(node.end_line)},
                                 {QStringLiteral("reached"), node.reached}});
    }
    return QJsonObject{{QStringLiteral("dot"), QString::fromUtf8(dot_text(map))}, {QStringLiteral("nodes"), nodes}};
}

QJsonObject refused_answer(qsizetype line, const QString& load_error)
{
    return QJsonObject{{QStringLiteral("line"), double(line)}, {QStringLiteral("reason"), load_error}};
}

qsizetype requested_line(const QJsonObject& params)
{
    // A line past the end is refused by its number.
    return qsizetype(read_position(params.value(QStringLiteral("position")), QStringLiteral("position")).line);
}

std::optional<int> superseded_by(const std::vector<QByteArray>& waiting, const QString& uri, const QJsonValue& id)
{
    for (const QByteArray& body : waiting) {
        // Most messages are neither; only those that may be are parsed.
        const bool may_change = body.contains("textDocument/didChange") || body.contains("textDocument/didClose");
        const bool may_cancel = body.contains("$/cancelRequest");
        if (!may_change && !may_cancel)
            continue;
        const QJsonObject message = QJsonDocument::fromJson(take_texts(body).rest).object();
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        const QString method = method_of(message);
        if (method == QLatin1String("$/cancelRequest") && params.value(QStringLiteral("id")) == id)
            return request_cancelled;
        const bool changes = method == QLatin1String("textDocument/didChange")
            || method == QLatin1String("textDocument/didClose");
        if (changes
            && params.value(QStringLiteral("textDocument")).toObject().value(QStringLiteral("uri")).toString() == uri)
            return content_modified;
    }
    return std::nullopt;
}

} // namespace velmora::lsp
