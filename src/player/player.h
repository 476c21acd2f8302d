#pragma once

#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/scenario.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

class stage;

// The step interpreter: owns the line list, the reading position and the choice
// group, and carries the script out on the stage press by press.
class player : public QObject {
    Q_OBJECT

public:
    // The reading position after "#end": past the end of any script.
    static constexpr qsizetype ended = 999999999;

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

    qsizetype current_line() const { return current_line_; }
    const scenario& script() const { return scenario_; }
    const QStringList& jumplabel() const { return jumplabel_; }
    const std::vector<QPointer<QPushButton>>& branch() const { return branch_; }

private:
    enum class then { go_on, stop };

    then carry_out(qsizetype index);
    then carry_out_command(qsizetype index, const fields& line);
    void jump(const jump_form& form);
    then add_choice(qsizetype index, const branch_form& form);
    void fail(qsizetype index, const QString& what);
    bool lookup_label(std::string_view name, qsizetype* index) const;
    bool taken_in_this_step(qsizetype label_line);

    stage& stage_;
    scenario scenario_;
    qsizetype current_line_ = 0;
    QStringList jumplabel_;
    std::vector<QPointer<QPushButton>> branch_;
    report_sink report_;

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
