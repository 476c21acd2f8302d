#pragma once

#include "check/paths.h"
#include "script/scenario.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The plays of open documents that an editor plays beside the text, one
// input at a time. Each keeps its stage and the state of its play between
// requests, so that an input costs one step.
//
// "velmora/play/start" {textDocument, line?}: a play from the top (no line)
// or brought to a stop at `line` by the fewest inputs, as velmora/shot
// reaches it; from a line plays pass over, at the first stop after it
// (start_of_play_from), the screen then saying "asked": `line`. Answers with
// a screen, or {"line", "reason"} where no play starts. "velmora/play/input"
// {play, input}: "press", "back", "restart" or {"choice": R}, R a row from 1
// to 9; answers with a screen. "velmora/play/end" {play}: null. The last 16
// plays are kept; an older one is answered that it was let go. A screen is {"play", "image" (PNG in base64), "width",
// "height", "line" (-1 on the start screen), "advancing", "buttons": [{"row",
// "caption", "line", "x", "y", "width", "height"}], "reports" (the lines the
// player writes on the way), "ended", "inputs", "path"}.
namespace velmora {
class live_play;
}

namespace velmora::lsp {

struct document;

inline constexpr char play_start_method[] = "velmora/play/start";
inline constexpr char play_input_method[] = "velmora/play/input";
inline constexpr char play_end_method[] = "velmora/play/end";

// Makes a play of `script` brought to its first screen by `to_start` (it
// needs a QApplication).
using play_maker = std::function<std::unique_ptr<live_play>(scenario script, std::vector<play_input> to_start)>;

class play_sessions {
public:
    explicit play_sessions(play_maker make);
    ~play_sessions();

    QJsonValue start(const document& doc, const QJsonObject& params);
    QJsonValue input(const QJsonObject& params);
    QJsonValue end(const QJsonObject& params);

    // The document of a play, or an rpc_error: invalid params for a play
    // that is not there, content_modified for one whose text has changed.
    QString document_of(const QJsonObject& params) const;

    // The text of `uri` has changed: its plays end, and their next request
    // answers that the text changed since.
    void text_changed(const QString& uri);
    // `uri` is closed: its plays end and are forgotten.
    void closed(const QString& uri);

private:
    struct session;

    session& session_of(const QJsonObject& params) const;
    QJsonObject screen(quint64 id, session& play);

    play_maker make_;
    quint64 last_id_ = 0;
    // By id, oldest first.
    std::map<quint64, std::unique_ptr<session>> sessions_;
    // Those let go to keep the others, oldest first.
    std::set<quint64> let_go_;
};

} // namespace velmora::lsp
