#pragma once

#include "check/checker.h"
#include "check/columns.h"
#include "check/paths.h"
#include "lsp/pictures.h"
#include "lsp/play_sessions.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// velmora-check as a language server: the documents an editor has open, each
// checked by the same checker as the command line, and the answers about
// labels, pictures and text lines that an editor asks for. Messages are JSON
// bodies in and out; the framing on a stream is framing.h's.
namespace velmora::lsp {

struct document;

// What the server needs from outside the script. Either may be left empty,
// and what needs it is then not offered.
struct server_tools {
    // The checker's tools with pictures looked up in `folder` (the working
    // directory when it is empty).
    std::function<check_tools(const QString& folder)> check_tools_for;
    // The rows of the message box that a normalised text line fills, counted up to `limit`.
    std::function<int(std::string_view normalised, int limit)> rows_of;
    // The message bodies that have come and wait to be handled, read without
    // waiting for more: a newer change makes a view being asked for stale.
    std::function<std::vector<QByteArray>()> waiting_messages;
    // The window once a play of `script` has been given `inputs`, as --shot
    // grabs it (it needs a QApplication): without it no picture is offered.
    std::function<QImage(scenario script, const std::vector<play_input>& inputs)> shoot;
    // A play on a stage of its own (it needs a QApplication), announced with
    // `shoot`: without it a play is refused.
    play_maker start_play;
};

// The error that answers a message the stream did not let be read, as
// `what` says: a parse error with no id.
QByteArray unreadable_message_answer(const QString& what);

class language_server {
public:
    explicit language_server(server_tools tools);
    ~language_server();
    language_server(const language_server&) = delete;
    language_server& operator=(const language_server&) = delete;

    // Handles one message body and gives the bodies to send in answer, in
    // order. Findings of changed documents wait for publish_pending, so that
    // a burst of changes is checked once.
    std::vector<QByteArray> handle(QByteArray body);

    // The diagnostics of every document changed since they were last sent.
    std::vector<QByteArray> publish_pending();

    // Whether the editor's word that files changed waits to be taken in:
    // notices that come one after another are taken in together, once, before
    // any other message or publish_pending.
    bool file_changes_pending() const { return !changed_files_.empty(); }

    // Whether the server must look at the pictures its checks read for
    // changes itself: documents are open.
    bool looks_at_pictures() const;
    // Checks again the documents that read a picture whose file has changed
    // (come, gone, rewritten) since; their findings wait for publish_pending.
    void notice_picture_changes();

    // Whether "exit" has come, and the status to end with: 0 after "shutdown", 1 without.
    bool exited() const { return exited_; }
    int exit_status() const { return shut_down_ ? 0 : 1; }

private:
    QJsonValue request(const QString& method, const QJsonObject& params);
    void notification(const QString& method, const QJsonObject& params);

    QJsonValue initialize(const QJsonObject& params);
    void open(const QJsonObject& params);
    void change(const QJsonObject& params);
    void close(const QJsonObject& params);
    void saved(const QJsonObject& params);
    void watched_files_changed(const QJsonObject& params);
    void take_in_file_changes();
    void ask_to_watch_pictures();
    // The views of view_answers.h, and the error that a waiting change or cancel makes of them.
    QJsonValue line_shot(const QJsonObject& params);
    QJsonValue map_view(const QJsonObject& params);
    void fail_if_superseded(const QString& uri);
    // The plays of play_sessions.h.
    QJsonValue play_start(const QJsonObject& params);
    QJsonValue play_input(const QJsonObject& params);
    QJsonValue play_end(const QJsonObject& params);

    document& document_of(const QJsonObject& params);
    // A "text" member's string, which handle() took out of the message before parsing it.
    QByteArray text_member(const QJsonObject& object);

    void send(const QJsonObject& message);
    check_tools cached_tools(const QString& folder, const std::shared_ptr<pictures_seen>& seen);

    server_tools tools_;
    column_unit unit_ = column_unit::utf16;
    bool initialized_ = false;
    bool shut_down_ = false;
    bool exited_ = false;
    bool client_watches_files_ = false; // the client can register a file watcher for the server
    std::map<QString, std::unique_ptr<document>> documents_;
    std::set<QString> changed_files_; // by file_key, from notices not yet taken in
    std::vector<QByteArray> out_;
    std::vector<QByteArray> texts_; // of the message being handled
    QJsonValue request_id_;         // of the request being handled
    std::shared_ptr<picture_verdicts> pictures_;
    std::unique_ptr<play_sessions> plays_; // when plays are offered
};

} // namespace velmora::lsp
