#pragma once

#include "check/paths.h"
#include "script/scenario.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A play on a stage and player of its own, given one input at a time as a
// user gives them, and kept between inputs: what the editor plays, and what
// the picture of a line is grabbed from. Needs a QApplication; the window is
// never shown on a screen of its own.
namespace velmora {

class player;
class stage;

class live_play {
public:
    // A choice button standing on the window.
    struct standing_button {
        qint64 row = 0;     // the number of its "#branch"
        QString caption;    // as the line gives it
        qsizetype line = 0; // the "#branch" line that made it
        QRect place;        // in the window's pixels
    };

    // A play of `script` from the top, brought to its first screen by
    // `to_start` (none: the start screen), as line_shot's inputs reach a line.
    live_play(scenario script, std::vector<play_input> to_start);
    ~live_play();
    live_play(const live_play&) = delete;
    live_play& operator=(const live_play&) = delete;

    // A click on the message box. False, and nothing is done, while a press
    // would not go on (advancing is off, or the play has ended).
    bool press();
    // The choice in row `row`, as the player's key of that number picks it.
    // False when no button stands in that row.
    bool choose(qint64 row);
    // The screen before the last input taken, played again from the top with
    // the picture files as they are now; false at the first screen. The
    // reports taken next are those the replay wrote that the way to that
    // screen did not write when it was first played.
    bool back();
    // The first screen again, played afresh.
    void restart();

    // The window as it shows now.
    QImage picture();
    // The line the play stopped at (player::last_taken); -1 on the start screen.
    qsizetype line() const;
    bool advancing() const;
    // "#end" has shown "終わり", or the script ran out.
    bool ended() const;
    // The choice buttons standing, in the order they were made; a button that
    // later ones cover whole is hidden, and is not among them.
    std::vector<standing_button> buttons() const;
    // Where the message box lies in the window, which a press is a click on.
    QRect message_box_place() const;
    // The reports the player wrote since they were last taken, its exact lines.
    QStringList take_reports();
    // The inputs taken since the first screen.
    qsizetype inputs() const { return qsizetype(taken_.size()); }
    // The lines the play stopped at since the top, one for each input, those
    // that led to the first screen included.
    const std::vector<qsizetype>& path() const { return path_; }

private:
    // A fresh stage and player, brought to the first screen.
    void begin();
    // Gives an input: 0 for a press, else the row of a choice; false when
    // no button stands in that row.
    bool give(qint64 input);
    void note_stop();

    scenario first_script_; // until the player holds it
    std::vector<play_input> to_start_;
    std::vector<qint64> taken_;
    std::vector<qsizetype> path_;
    QStringList reports_;
    // All the reports since the top, and how many there were at the first
    // screen and after each input taken.
    QStringList written_;
    std::vector<qsizetype> written_after_;
    std::unique_ptr<stage> stage_;
    std::unique_ptr<player> player_;
};

} // namespace velmora
