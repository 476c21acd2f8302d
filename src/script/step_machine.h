#pragma once

#include "script/commands.h"
#include "script/scenario.h"

#include <QString>

#include <string_view>
#include <vector>

// The meaning of a step and of a choice press, written once: which lines a
// step takes, what each one does, when it stops, what the open choice group
// holds, and where play goes after a failure. The player applies the effects
// to its window; the checker runs the same machine over every state a play
// can reach.
namespace velmora {

// The state of a play between two inputs.
struct play_state {
    // The reading position after "#end": past the end of any script.
    static constexpr qsizetype ended = 999999999;

    // The index of the next entry a step takes.
    qsizetype current_line = 0;
    // Whether a press on the message box runs a step.
    bool advancing = true;
    // The "#branch" lines read since the last choice press, in reading order:
    // their fields 4 are the group's labels (jumplabel) and their numbers the
    // rows of its buttons.
    std::vector<qsizetype> group;

    bool operator==(const play_state&) const = default;
};

// What a step or a choice press does, in the order it does it. Showing a
// picture may throw step_failure: the line fails there, after what the
// effect had already done.
class step_effects {
public:
    virtual ~step_effects() = default;

    // The step takes entries [from, to): a run of lines passed over and the
    // line it carries out next.
    virtual void took(qsizetype from, qsizetype to);
    virtual void show_text(qsizetype line, std::string_view normalised) = 0;
    // "#back": the surface is emptied first, even when the form has a fault.
    virtual void back(qsizetype line, const back_form& form) = 0;
    // "#putChar", with a form without fault.
    virtual void put_char(qsizetype line, const put_char_form& form) = 0;
    // A "#jump" on `line` to the label line `label_line`.
    virtual void jumped(qsizetype line, qsizetype label_line);
    virtual void set_advancing(bool on) = 0;
    // A choice button of the "#branch" on `line`, in the row of its number.
    virtual void add_choice(qsizetype line, const branch_form& form) = 0;
    // Every button of the group goes.
    virtual void remove_choices() = 0;
    // "#end" on `line`: "終わり" shows.
    virtual void end(qsizetype line) = 0;
    // The step fails at `line` (-1 for a press that no line can be named for),
    // at the part of the line that `at` views (empty: the line as a whole).
    virtual void fail(qsizetype line, std::string_view at, const QString& what) = 0;
};

// The label line that a "#jump" or a choice press with `name` leads to, or -1.
// A name holding a "\n" escape matches none: label lines are compared
// without the replacement.
qsizetype label_line_of(const scenario& script, std::string_view name);

class step_machine {
public:
    explicit step_machine(const scenario& script);

    const scenario& script() const { return script_; }

    // A step: takes entries from the reading position and carries them out
    // until one makes it stop (a text line, a "#branch" marked "n", "#end",
    // a failure, the end of the line list).
    void step(play_state& state, step_effects& effects);

    // The choice press on a button whose number less one is `branchID`, made
    // by the "#branch" on `pressed_line` (-1 when not known): the group goes,
    // advancing comes on, and a step runs from the chosen label when there is one.
    void press_choice(play_state& state, qsizetype branchID, qsizetype pressed_line, step_effects& effects);

    // The "#branch" line of the group whose label a press on a button of
    // `number` takes; -1 when the group has no such line.
    static qsizetype chosen_line(const play_state& state, qint64 number);

    // The form of the "#branch" on `line`.
    branch_form branch_on(qsizetype line) const;

    // The label line that `name` leads to, or -1 (label_line_of).
    qsizetype label_line(std::string_view name) const { return label_line_of(script_, name); }

private:
    enum class then { go_on, stop };

    then carry_out(play_state& state, qsizetype index, step_effects& effects);
    then carry_out_command(play_state& state, qsizetype index, const fields& line, step_effects& effects);
    void jump(play_state& state, qsizetype index, const jump_form& form, step_effects& effects);
    then add_choice(play_state& state, qsizetype index, const branch_form& form, step_effects& effects);
    bool taken_in_this_step(qsizetype label_line, qsizetype reading_at);

    const scenario& script_;
    // The part of the line a failure is reported at, set before each part
    // that can fail.
    std::string_view fault_at_;

    // Which step last took each label line (by its place in the script's
    // label_lines): a step that lands on a label it has already taken has come
    // round a loop of command lines that would never wait. Only label lines
    // are places a jump lands on, so only they are marked; a step marks the
    // labels it walked past when it meets a jump.
    std::vector<quint32> taken_in_step_;
    quint32 step_number_ = 0;
    // Where the step's present walk through consecutive entries began.
    qsizetype walk_from_ = 0;
};

} // namespace velmora
