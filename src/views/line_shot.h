#pragma once

#include "check/paths.h"
#include "script/scenario.h"

#include <QImage>
#include <QString>

#include <variant>
#include <vector>

// The picture of a line: the window as the player shows it once the step that
// stops at the line has run, reached from the top with the fewest presses.
namespace velmora {

// The inputs that bring a play to a stop at `line` (0-based), or the reason
// there are none, without the file name: "12: no path from the top reaches this line".
std::variant<std::vector<play_input>, QString> inputs_to_shoot(const scenario& script, qsizetype line,
                                                               const play_paths::picture_check& picture_fault);

// Where a play from `line` (0-based) begins: at the line itself where a play
// stops there; else, for a line that plays pass over (a label, a comment, a
// command), at the first stop that a play passing over it comes to, following
// its jumps. `inputs` bring a play there from the top.
struct play_start {
    qsizetype line = 0;
    std::vector<play_input> inputs;
};
// The reason is inputs_to_shoot's for `line` where no play passes over it to a stop.
std::variant<play_start, QString> start_of_play_from(const scenario& script, qsizetype line,
                                                     const play_paths::picture_check& picture_fault);

class player;
class stage;

// Gives one input as a user gives it: a click on the message box, or on the
// button that the input's "#branch" line made. False when that button is not up.
bool give_input(stage& on, player& play, const play_input& input);

// Clicks the choice button in row `row`, the one the player's key of that
// number picks (the one made last in that row). False when none stands there.
bool press_choice_in_row(stage& on, qint64 row);

// Plays `inputs` on a stage and player of `script`, pressing the message box
// or the button that each input names, and grabs the window. Needs a
// QApplication; the window is never shown on a screen of its own.
QImage shoot(scenario script, const std::vector<play_input>& inputs);

} // namespace velmora
