#pragma once

#include "script/scenario.h"
#include "script/step_machine.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

class stage;

// The player: owns the line list, the state of the play and the choice
// buttons on view, and applies what each step and choice press does to the
// stage, press by press. What a step does is the step machine's.
class player : public QObject, private step_effects {
    Q_OBJECT

public:
    // The reading position after "#end": past the end of any script.
    static constexpr qsizetype ended = play_state::ended;

    using report_sink = std::function<void(const QString&)>;

    // Reports go to `report`, one line each; by default to stderr.
    player(stage& on, scenario script, report_sink report = {});

    // Connects the message box's advancing press to decode_line.
    void start();

    // A step: carries out entries from the reading position until one waits.
    void decode_line();
    // The press on the choice button whose number less one is `branchID`;
    // `pressed_line` is the index of the "#branch" line that made it, for reports.
    void jump_to_line(qsizetype branchID, qsizetype pressed_line = -1);

    qsizetype current_line() const { return state_.current_line; }
    // The last line a step took: where the play stopped (its text, its
    // waiting "#branch", its "#end" or the line that failed); -1 before the first step.
    qsizetype last_taken() const { return last_taken_; }
    // The reading position, advancing and the open group's "#branch" lines,
    // which made the buttons of branch() in the same order.
    const play_state& state() const { return state_; }
    const scenario& script() const { return scenario_; }
    // Gives the line list back, for a play of it afresh: the player can then
    // only be destroyed.
    scenario take_script() { return std::move(scenario_); }
    // The labels of the open choice group, in the order their lines were read.
    QStringList jumplabel() const;
    const std::vector<QPointer<QPushButton>>& branch() const { return branch_; }

private:
    void took(qsizetype from, qsizetype to) override;
    void show_text(qsizetype line, std::string_view normalised) override;
    void back(qsizetype line, const back_form& form) override;
    void put_char(qsizetype line, const put_char_form& form) override;
    void set_advancing(bool on) override;
    void add_choice(qsizetype line, const branch_form& form) override;
    void remove_choices() override;
    void end(qsizetype line) override;
    void fail(qsizetype line, std::string_view at, const QString& what) override;

    stage& stage_;
    scenario scenario_;
    step_machine machine_;
    play_state state_;
    qsizetype last_taken_ = -1;
    std::vector<QPointer<QPushButton>> branch_;
    report_sink report_;
};

} // namespace velmora
