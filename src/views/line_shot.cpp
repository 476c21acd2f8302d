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

std::variant<std::vector<play_input>, QString> inputs_to_shoot(const scenario& script, qsizetype line,
                                                               const play_paths::picture_check& picture_fault)
{
    const QString at = QString::number(line + 1) + QLatin1String(": ");
    // The end entry is no line of the file.
    const int lines = int(script.size() - 1);
    if (line < 0 || line >= lines)
        return at + translate("story views", "there is no such line: the script has %n line(s)", nullptr, lines);
    play_paths paths(script, picture_fault);
    paths.explore();
    if (auto inputs = paths.inputs_to_stop_at(line))
        return std::move(*inputs);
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

QImage shoot(scenario script, const std::vector<play_input>& inputs)
{
    // What a play meets on the way is the checker's to say, not the picture's.
    live_play play(std::move(script), inputs);
    return play.picture();
}

} // namespace velmora
