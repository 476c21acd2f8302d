#include "views/line_shot.h"
#include "script/language.h"

#include "player/player.h"
#include "stage/message_box.h"
#include "stage/stage.h"
#include "views/live_play.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <set>

namespace velmora {

namespace {

// A press and a release in the middle of the widget, as a click of the left button makes them.
void click(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

bool give_input(stage& on, player& play, const play_input& input)
{
    if (input.on_message_box()) {
        click(on.message());
        return true;
    }
    const std::vector<qsizetype>& group = play.state().group;
    const auto at = std::find(group.begin(), group.end(), input.pressed_line);
    if (at == group.end())
        return false;
    click(play.branch().at(size_t(at - group.begin())));
    return true;
}

bool press_choice_in_row(stage& on, qint64 row)
{
    if (row < 1 || row > largest_choice)
        return false;
    QPushButton* button = on.choice_button_in_row(int(row));
    if (!button)
        return false;
    click(button);
    return true;
}

namespace {

QString no_such_line(const scenario& script, qsizetype line)
{
    // The end entry is no line of the file.
    const int lines = int(script.size() - 1);
    if (line < 0 || line >= lines)
        return QString::number(line + 1) + QLatin1String(": ")
            + translate("story views", "there is no such line: the script has %n line(s)", nullptr, lines);
    return QString();
}

QString no_stop_at(const play_paths& paths, qsizetype line)
{
    const QString at = QString::number(line + 1) + QLatin1String(": ");
    if (!paths.reached(line)) {
        if (paths.stopped_at() >= 0)
            return at + translate("story views", "no path from the top was found to reach this line; the paths were "
                                       "followed only as far as line %1")
                            .arg(paths.stopped_at() + 1);
        return at + translate("story views", "no path from the top reaches this line");
    }
    return at + translate("story views", "no step stops at this line; a step stops at a text line, a \"#branch\" line "
                               "marked \"n\" or \"#end\"");
}

// The line a play reads after `line` within the same step: the label a jump
// there lands on, or the next line where plays read on into it; -1 for none.
qsizetype read_after(const play_paths& paths, const std::map<qsizetype, qsizetype>& jumps, qsizetype line)
{
    if (const auto jump = jumps.find(line); jump != jumps.end())
        return jump->second;
    return paths.read_on_into(line + 1) ? line + 1 : -1;
}

} // namespace

std::variant<std::vector<play_input>, QString> inputs_to_shoot(const scenario& script, qsizetype line,
                                                               const play_paths::picture_check& picture_fault)
{
    if (QString why = no_such_line(script, line); !why.isEmpty())
        return why;
    play_paths paths(script, picture_fault);
    paths.explore();
    if (auto inputs = paths.inputs_to_stop_at(line))
        return std::move(*inputs);
    return no_stop_at(paths, line);
}

std::variant<play_start, QString> start_of_play_from(const scenario& script, qsizetype line,
                                                     const play_paths::picture_check& picture_fault)
{
    if (QString why = no_such_line(script, line); !why.isEmpty())
        return why;
    play_paths paths(script, picture_fault);
    paths.explore();
    if (!paths.reached(line))
        return no_stop_at(paths, line);
    std::map<qsizetype, qsizetype> jumps;
    for (const auto& [from, to] : paths.jumps())
        jumps.emplace(from, to);
    const std::vector<bool> stops = paths.stop_lines();
    // A jump back into lines already read, with no stop on the way, is a loop no play leaves.
    std::set<qsizetype> read;
    for (qsizetype at = line; at >= 0 && at < script.size() - 1 && read.insert(at).second;
         at = read_after(paths, jumps, at)) {
        if (stops[size_t(at)])
            return play_start{at, *paths.inputs_to_stop_at(at)};
    }
    return no_stop_at(paths, line);
}

QImage shoot(scenario script, const std::vector<play_input>& inputs)
{
    // What a play meets on the way is the checker's to say, not the picture's.
    live_play play(std::move(script), inputs);
    return play.picture();
}

} // namespace velmora
