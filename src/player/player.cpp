/*
 * Carries out a play on the stage: an advancing press runs decode_line, the step machine works on
 * state_ and calls back into the overrides here, and these pass the effect on to the stage or the
 * report sink. Choice presses take the same path through jump_to_line. No advancing press arrives
 * until start has made the connection.
 */
#include "player/player.h"

#include "script/line_grammar.h"
#include "script/report.h"
#include "stage/stage.h"

#include <QWidget>

namespace velmora {

namespace {

constexpr int choice_x = 300;
// The button of the highest number lies at choice_row + choice_row * largest_choice, which this
// keeps within QWIDGETSIZE_MAX and so within the int add_choice casts to.
static_assert(largest_choice == (QWIDGETSIZE_MAX - choice_row) / choice_row);

} // namespace

// An empty sink gives way to write_report, so fail can call report_ untested.
player::player(stage& on, scenario script, report_sink report)
    : stage_(on),
      scenario_(std::move(script)),
      machine_(scenario_),
      report_(report ? std::move(report) : report_sink(&write_report))
{
}

void player::start()
{
    state_ = play_state{};
    last_taken_ = -1;
    stage_.advancing_on();
    // Unique, since a second start would otherwise make each press take two steps.
    connect(&stage_, &stage::advance, this, &player::decode_line, Qt::UniqueConnection);
}

void player::decode_line() { machine_.step(state_, *this); }

void player::jump_to_line(qsizetype branchID, qsizetype pressed_line)
{
    machine_.press_choice(state_, branchID, pressed_line, *this);
}

QStringList player::jumplabel() const
{
    QStringList labels;
    for (const qsizetype line : state_.group)
        labels.append(decode_text(machine_.branch_on(line).label));
    return labels;
}

// `to` is one past the last line taken: 5 gives 4.
void player::took(qsizetype, qsizetype to) { last_taken_ = to - 1; }

void player::show_text(qsizetype, std::string_view normalised) { stage_.show_text_line(normalised); }

void player::back(qsizetype, const back_form& form) { stage_.back(form); }

void player::put_char(qsizetype, const put_char_form& form) { stage_.put_char(form); }

void player::set_advancing(bool on)
{
    if (on)
        stage_.advancing_on();
    else
        stage_.advancing_off();
}

void player::add_choice(qsizetype line, const branch_form& form)
{
    const qint64 number = form.number;
    // Number 1 has branchID 0 and lies at 2 * choice_row.
    const qsizetype branchID = number - 1;
    QPushButton* button = stage_.make_choice_button(
        decode_text(form.caption), QPoint(choice_x, int(choice_row + choice_row * number)),
        [this, branchID, line] { jump_to_line(branchID, line); });
    branch_.emplace_back(button);
}

void player::remove_choices()
{
    stage_.remove_choice_buttons();
    branch_.clear();
}

void player::end(qsizetype) { stage_.show_text(QStringLiteral("終わり")); }

void player::fail(qsizetype line, std::string_view, const QString& what)
{
    if (line < 0) {
        report_(QStringLiteral("%1: %2").arg(QLatin1String(scenario::file_name), what));
        return;
    }
    report_(QStringLiteral("%1:%2: %3")
                .arg(QLatin1String(scenario::file_name))
                .arg(line + 1)
                .arg(on_one_line(what)));
}

} // namespace velmora
