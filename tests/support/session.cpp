/*
 * Runs a script against a real stage and player and drives them with synthetic mouse clicks. The
 * constructors all end in the one that takes a scenario, which starts the player before the window
 * is shown. The player's report callback appends to `reports`, which tests read or drain.
 */
#include "support/session.h"

#include "stage/message_box.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <optional>
#include <utility>

namespace fixtures {

namespace {

velmora::scenario checked(std::optional<velmora::scenario> script, const QString& error)
{
    if (!script)
        qFatal("fixture script does not load: %s", qPrintable(error));
    return std::move(*script);
}

velmora::scenario loaded_from_working_directory()
{
    QString error;
    auto script = velmora::scenario::load(&error);
    return checked(std::move(script), error);
}

// A press and a release in the middle of the widget, as a mouse click makes them.
void click(QWidget* widget, Qt::MouseButton button)
{
    // The centre in the widget's own coordinates: a 200 by 50 widget is clicked at (100, 25).
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
    // sendEvent delivers directly, so the handling of the press is over before the release is
    // built.
    QApplication::sendEvent(widget, &press);
    // The last button argument is the state after the event, hence NoButton on release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

session::session() : session(loaded_from_working_directory()) {}

session::session(const QByteArray& script_bytes) : session(script_of(script_bytes)) {}

// The callback holds `this`, and the player is given `stage`; both rely on `reports` and `stage`
// being declared before `player`, so that they are built first and destroyed last.
session::session(velmora::scenario script, bool shown)
    : player(stage, std::move(script), [this](const QString& line) { reports.append(line); })
{
    player.start();
    if (shown)
        stage.show();
}

void session::press(Qt::MouseButton button) { click(stage.message(), button); }

void session::press_choice(std::size_t index) { click(player.branch().at(index), Qt::LeftButton); }

QString session::text() const { return stage.message()->text(); }

// Leaves the list empty, so the next call returns only later reports.
QStringList session::take_reports() { return std::exchange(reports, {}); }

} // namespace fixtures
