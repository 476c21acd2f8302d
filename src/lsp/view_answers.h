#pragma once

#include "check/checker.h"
#include "check/paths.h"
#include "lsp/protocol.h"
#include "script/scenario.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The language server's views of an open document, for an editor to show
// beside the text: the picture of a line ("velmora/shot") and the story map
// ("velmora/map"), made by the same code as --shot and --map.
namespace velmora::lsp {

// The methods, as announced under "experimental" in the capabilities.
inline constexpr char shot_method[] = "velmora/shot";
inline constexpr char map_method[] = "velmora/map";
// The plays of play_sessions.h, offered with the picture.
inline constexpr char play_method[] = "velmora/play";
// The picture is offered only `with_shot`.
QJsonObject preview_capabilities(bool with_shot);

// The answer to "velmora/shot" for entry `line` (0-based) of the script
// `text` (which the line list accepts):
// {"line", "image" (PNG in base64), "width", "height", "inputs"} where a play
// stops at the line; {"line", "reason"} with --shot's words where none does.
// The window is grabbed by `shoot` (line_shot's, in a program with a QApplication).
// Each input is {"line": -1} for a press on the message box, or the pressed
// "#branch" line with the button's "choice" number and "caption". Pictures
// are looked up in `folder` (the working directory when it is empty).
using shooter = std::function<QImage(scenario script, const std::vector<play_input>& inputs)>;
QJsonObject shot_answer(const QByteArray& text, qsizetype line, const check_tools& tools, const QString& folder,
                        const shooter& shoot);

// The picture as a PNG file's bytes; empty when it cannot be made into one.
QByteArray png_of(const QImage& picture);

// The answer to "velmora/map": {"dot": --map's text, "nodes": [{"id", "kind",
// "name", "line" (0-based, or -1 for the start and a missing name), "end"
// (past the last line of the start or a scene, -1 for the other kinds), "reached"}]}.
// With `around`, a label name, the map of the scenes around it as
// --map=LABEL keeps them, or {"line": -1, "reason"} when no label line has it.
QJsonObject map_answer(const scenario& script, const check_tools& tools, const std::optional<QString>& around = {});

// The answer to a view of text that is no scenario: the loader's report.
QJsonObject refused_answer(qsizetype line, const QString& load_error);

// The 0-based line of a request's "position"; InvalidParams when it is none.
qsizetype requested_line(const QJsonObject& params);

// The error code with which a message among `waiting` (bodies that came after
// the request and are not handled yet) answers the request `id` about
// document `uri`: content_modified for a change to the document,
// request_cancelled for the request's cancel; nothing when none does.
std::optional<int> superseded_by(const std::vector<QByteArray>& waiting, const QString& uri, const QJsonValue& id);

} // namespace velmora::lsp
