#pragma once

#include "player/player.h"
#include "script/scenario.h"
#include "stage/stage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace fixtures {

// A stage and a player on a script, set up as the program sets them up, with
// the reports kept here instead of written to stderr.
struct session {
    QStringList reports;
    velmora::stage stage;
    velmora::player player;

    // Plays the scenario.txt of the working directory, loaded as the program loads it.
    session();
    // Plays these bytes as the script.
    explicit session(const QByteArray& script_bytes);
    // With `shown` false the window stays off screen, as a test that only
    // presses needs it; it is cheaper by a window for each run.
    explicit session(velmora::scenario script, bool shown = true);
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // A press of `button` in the middle of the message box.
    void press(Qt::MouseButton button = Qt::LeftButton);
    // A click on the choice button at `index` of the group on view.
    void press_choice(std::size_t index);

    QString text() const;
    QStringList take_reports();
};

} // namespace fixtures
