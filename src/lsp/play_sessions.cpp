#include "lsp/play_sessions.h"
#include "script/language.h"

#include "lsp/document.h"
#include "lsp/folder_entered.h"
#include "lsp/protocol.h"
#include "lsp/view_answers.h"
#include "views/line_shot.h"
#include "views/live_play.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <variant>

namespace velmora::lsp {

namespace {

// More plays than an editor keeps open at once: past it, the oldest goes.
constexpr size_t kept_plays = 16;
// The ids of plays let go that are still told apart from ids never given.
constexpr size_t kept_let_go = 4096;
// The rows a choice is given in: those of the keys 1 to 9.
constexpr qint64 largest_key_row = 9;

bool is_row(const QJsonValue& row)
{
    const double value = row.toDouble(0);
    return row.isDouble() && value >= 1 && value <= largest_key_row && value == std::floor(value);
}

QString id_text(quint64 id) { return QString::number(id); }

// A play's id as the client gives it back: the digits of a number it was given.
quint64 id_of(const QJsonObject& params)
{
    const QString text = params.value(QStringLiteral("play")).toString();
    bool ok = false;
    const quint64 id = text.toULongLong(&ok);
    return ok && id_text(id) == text ? id : 0;
}

QJsonArray lines_json(const std::vector<qsizetype>& lines)
{
    QJsonArray out;
    for (const qsizetype line : lines)
        out.append(double(line));
    return out;
}

} // namespace

struct play_sessions::session {
    QString uri;
    QString folder;
    // Null once the text has changed.
    std::unique_ptr<live_play> play;
};

play_sessions::play_sessions(play_maker make) : make_(std::move(make)) {}

play_sessions::~play_sessions() = default;

QJsonValue play_sessions::start(const document& doc, const QJsonObject& params)
{
    // No line is the top; a line past the end is refused by its number.
    const QJsonValue asked = params.value(QStringLiteral("line"));
    const bool from_top = asked.isUndefined() || asked.isNull();
    const qsizetype line = from_top ? -1 : qsizetype(whole_number(asked, QStringLiteral("line")));
    if (!doc.load_error.isEmpty())
        return refused_answer(line, doc.load_error);

    const folder_entered entered(doc.folder);
    // The player takes a line list of its own.
    QString ignored;
    scenario script = *scenario::from_bytes(doc.text, &ignored);
    play_start begins{-1, {}};
    if (!from_top) {
        auto found = start_of_play_from(script, line, doc.tools.picture_fault);
        if (const QString* why = std::get_if<QString>(&found))
            return QJsonObject{{QStringLiteral("line"), double(line)}, {QStringLiteral("reason"), *why}};
        begins = std::move(std::get<play_start>(found));
    }
    while (sessions_.size() >= kept_plays) {
        let_go_.insert(sessions_.begin()->first);
        sessions_.erase(sessions_.begin());
    }
    // The ids let go are remembered for a clear answer, as far back as an editor may hold one.
    while (let_go_.size() > kept_let_go)
        let_go_.erase(let_go_.begin());
    auto made = std::make_unique<session>(
        session{doc.uri, doc.folder, make_(std::move(script), std::move(begins.inputs))});
    const quint64 id = ++last_id_;
    session& play = *made;
    sessions_.emplace(id, std::move(made));
    QJsonObject answer = screen(id, play);
    if (!from_top && begins.line != line)
        answer.insert(QStringLiteral("asked"), double(line));
    return answer;
}

play_sessions::session& play_sessions::session_of(const QJsonObject& params) const
{
    const QJsonValue given = params.value(QStringLiteral("play"));
    if (!given.isString())
        throw rpc_error{invalid_params, translate("language server", "\"play\" is not a string: a play is named by the id that "
                                                       "velmora/play/start answered")};
    const quint64 id = id_of(params);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        if (let_go_.contains(id))
            throw rpc_error{invalid_params, translate("language server", "the play \"%1\" was let go: only the last %2 plays are kept")
                                                .arg(given.toString())
                                                .arg(kept_plays)};
        throw rpc_error{invalid_params, translate("language server", "there is no play \"%1\"").arg(given.toString())};
    }
    if (!found->second->play)
        throw rpc_error{content_modified, translate("language server", "the text has changed since the play began")};
    return *found->second;
}

QString play_sessions::document_of(const QJsonObject& params) const { return session_of(params).uri; }

QJsonValue play_sessions::input(const QJsonObject& params)
{
    session& play = session_of(params);
    const QJsonValue input = params.value(QStringLiteral("input"));
    const QString word = input.toString();
    const QJsonValue row = input.toObject().value(QStringLiteral("choice"));
    const folder_entered entered(play.folder);
    if (word == QLatin1String("press"))
        play.play->press();
    else if (word == QLatin1String("back"))
        play.play->back();
    else if (word == QLatin1String("restart"))
        play.play->restart();
    else if (is_row(row))
        play.play->choose(qint64(row.toDouble()));
    else if (row.isDouble())
        throw rpc_error{invalid_params,
                        translate("language server", "\"choice\" is no row: a row is a whole number from 1 to %1, as the keys "
                                       "choose").arg(largest_key_row)};
    else
        throw rpc_error{invalid_params,
                        translate("language server", "\"input\" is none of \"press\", \"back\", \"restart\" and {\"choice\": R}")};
    return screen(id_of(params), play);
}

QJsonValue play_sessions::end(const QJsonObject& params)
{
    if (!params.value(QStringLiteral("play")).isString())
        throw rpc_error{invalid_params, translate("language server", "\"play\" is not a string: a play is named by the id that "
                                                       "velmora/play/start answered")};
    sessions_.erase(id_of(params));
    return QJsonValue::Null;
}

void play_sessions::text_changed(const QString& uri)
{
    for (auto& [id, play] : sessions_) {
        if (play->uri == uri)
            play->play.reset();
    }
}

void play_sessions::closed(const QString& uri)
{
    std::erase_if(sessions_, [&uri](const auto& entry) { return entry.second->uri == uri; });
}

QJsonObject play_sessions::screen(quint64 id, session& play)
{
    live_play& on = *play.play;
    const QImage picture = on.picture();
    QJsonArray buttons;
    for (const live_play::standing_button& button : on.buttons()) {
        buttons.append(QJsonObject{{QStringLiteral("row"), double(button.row)},
                                   {QStringLiteral("caption"), button.caption},
                                   {QStringLiteral("line"), double(button.line)},
                                   {QStringLiteral("x"), button.place.x()},
                                   {QStringLiteral("y"), button.place.y()},
                                   {QStringLiteral("width"), button.place.width()},
                                   {QStringLiteral("height"), button.place.height()}});
    }
    const QRect box = on.message_box_place();
    return QJsonObject{{QStringLiteral("play"), id_text(id)},
                       {QStringLiteral("image"), QString::fromLatin1(png_of(picture).toBase64())},
                       {QStringLiteral("width"), picture.width()},
                       {QStringLiteral("height"), picture.height()},
                       {QStringLiteral("line"), double(on.line())},
                       {QStringLiteral("advancing"), on.advancing()},
                       {QStringLiteral("box"), QJsonObject{{QStringLiteral("x"), box.x()},
                                                           {QStringLiteral("y"), box.y()},
                                                           {QStringLiteral("width"), box.width()},
                                                           {QStringLiteral("height"), box.height()}}},
                       {QStringLiteral("buttons"), buttons},
                       {QStringLiteral("reports"), QJsonArray::fromStringList(on.take_reports())},
                       {QStringLiteral("ended"), on.ended()},
                       {QStringLiteral("inputs"), double(on.inputs())},
                       {QStringLiteral("path"), lines_json(on.path())}};
}

} // namespace velmora::lsp
