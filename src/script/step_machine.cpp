/*
 * Carries a play forward: a step takes entries from the reading position, splits the command lines
 * into fields, and tells step_effects what happens. A handler ends the walk by returning
 * then::stop or by throwing step_failure, which step() turns into a fail effect at fault_at_. A
 * choice press empties the group that earlier "#branch" lines filled and, when the chosen label
 * exists, runs a step from it. The position, the group and the advancing flag live in the caller's
 * play_state; the machine keeps only the fault view and the marks that detect loops.
 */
#include "script/step_machine.h"

#include "script/line_grammar.h"
#include "script/step_failure.h"

#include <algorithm>

namespace velmora {

void step_effects::took(qsizetype, qsizetype) {}

void step_effects::jumped(qsizetype, qsizetype) {}

step_machine::step_machine(const scenario& script)
    : script_(script), taken_in_step_(script.label_lines().size(), 0)
{
}

void step_machine::step(play_state& state, step_effects& effects)
{
    // Zero marks a label that no step has taken. When the 32-bit counter wraps to it, the old
    // marks are wiped and counting restarts at 1, or a stale mark could match a new step and
    // report a false loop.
    if (++step_number_ == 0) {
        std::fill(taken_in_step_.begin(), taken_in_step_.end(), 0);
        step_number_ = 1;
    }
    walk_from_ = state.current_line;
    while (state.current_line < script_.size()) {
        // A run of entries that do nothing is taken at once.
        const qsizetype from = state.current_line;
        const qsizetype index = script_.passed_over_until(from);
        if (index >= script_.size()) {
            state.current_line = index;
            effects.took(from, index);
            break;
        }
        // Moved on before the entry is carried out: a failure then leaves play at the line after
        // it, and a jump can overwrite the position with its target.
        state.current_line = index + 1;
        effects.took(from, index + 1);
        // An empty view into this line, so a failure thrown before a narrower part is set is
        // reported for the line as a whole.
        fault_at_ = script_.line(index).substr(0, 0);
        try {
            if (carry_out(state, index, effects) == then::stop)
                return;
        } catch (const step_failure& failure) {
            effects.fail(index, fault_at_, failure.what);
            return;
        }
    }
}

step_machine::then step_machine::carry_out(play_state& state, qsizetype index, step_effects& effects)
{
    const std::string_view line = normalise(script_.line(index));
    switch (kind_of(line)) {
    case line_kind::empty:
        if (index + 1 == script_.size())
            throw step_failure{run_out_report()};
        throw step_failure{empty_line_report()};
    case line_kind::text:
        effects.show_text(index, line);
        return then::stop;
    case line_kind::command:
        break;
    }
    return carry_out_command(state, index, split_fields(line), effects);
}

step_machine::then step_machine::carry_out_command(play_state& state, qsizetype index, const fields& line,
                                                   step_effects& effects)
{
    switch (command_of(line)) {
    case command::back: {
        const back_form form = read_back(line);
        fault_at_ = form.fault ? form.fault->at : form.name;
        effects.back(index, form);
        if (form.fault)
            throw step_failure{form.fault->what};
        break;
    }
    case command::put_char: {
        const put_char_form form = read_put_char(line);
        if (form.fault) {
            fault_at_ = form.fault->at;
            throw step_failure{form.fault->what};
        }
        fault_at_ = form.name;
        effects.put_char(index, form);
        break;
    }
    case command::branch:
        return add_choice(state, index, read_branch(line), effects);
    case command::jump:
        jump(state, index, read_jump(line), effects);
        break;
    case command::end:
        effects.end(index);
        effects.set_advancing(false);
        state.advancing = false;
        // Past the end of the script, so the loop of a later step() ends before it takes an entry.
        state.current_line = play_state::ended;
        return then::stop;
    case command::none:
        break;
    }
    return then::go_on;
}

qsizetype label_line_of(const scenario& script, std::string_view name)
{
    const auto found = script.jump_target(name);
    return found ? *found : -1;
}

void step_machine::jump(play_state& state, qsizetype index, const jump_form& form, step_effects& effects)
{
    if (form.fault) {
        fault_at_ = form.fault->at;
        throw step_failure{form.fault->what};
    }
    const qsizetype target = label_line(form.name);
    // With no such label the jump does nothing, and the walk goes on at the line after it.
    if (target < 0)
        return;
    // Nothing in a step changes where a jump lands, so landing on a line this
    // step has already taken means it would go round for ever.
    if (taken_in_this_step(target, state.current_line)) {
        fault_at_ = normalise(script_.line(index));
        throw step_failure{loop_report(form.name)};
    }
    effects.jumped(index, target);
    state.current_line = target;
    walk_from_ = target;
}

bool step_machine::taken_in_this_step(qsizetype label_line, qsizetype reading_at)
{
    // The labels between where this walk began and the "#jump" just taken.
    const std::vector<quint32>& labels = script_.label_lines();
    const auto first = std::lower_bound(labels.begin(), labels.end(), quint32(walk_from_));
    const auto last = std::lower_bound(first, labels.end(), quint32(reading_at));
    for (auto at = first; at != last; ++at)
        taken_in_step_[size_t(at - labels.begin())] = step_number_;
    walk_from_ = reading_at;
    const auto found = std::lower_bound(labels.begin(), labels.end(), quint32(label_line));
    return taken_in_step_[size_t(found - labels.begin())] == step_number_;
}

step_machine::then step_machine::add_choice(play_state& state, qsizetype index, const branch_form& form,
                                            step_effects& effects)
{
    if (form.fault) {
        fault_at_ = form.fault->at;
        throw step_failure{form.fault->what};
    }
    effects.set_advancing(false);
    state.advancing = false;
    effects.add_choice(index, form);
    state.group.push_back(index);
    // Checked only after the choice has joined the group, so the line fails with its button added
    // and its label counted.
    if (form.missing_mark) {
        fault_at_ = form.missing_mark->at;
        throw step_failure{form.missing_mark->what};
    }
    return form.waits ? then::stop : then::go_on;
}

branch_form step_machine::branch_on(qsizetype line) const
{
    return read_branch(split_fields(normalise(script_.line(line))));
}

qsizetype step_machine::chosen_line(const play_state& state, qint64 number)
{
    const qint64 branchID = number - 1;
    if (branchID < 0 || branchID >= qint64(state.group.size()))
        return -1;
    return state.group[size_t(branchID)];
}

void step_machine::press_choice(play_state& state, qsizetype branchID, qsizetype pressed_line,
                                step_effects& effects)
{
    effects.remove_choices();
    const qsizetype chosen = chosen_line(state, qint64(branchID) + 1);
    // Counted, like the chosen line above, before the group is cleared.
    const qsizetype labels = qsizetype(state.group.size());
    state.group.clear();
    effects.set_advancing(true);
    state.advancing = true;

    if (chosen < 0) {
        const QString what = missing_choice_report(qint64(branchID) + 1, labels);
        const std::string_view at = pressed_line >= 0 ? branch_on(pressed_line).number_text : std::string_view();
        effects.fail(pressed_line, at, what);
        return;
    }
    const qsizetype target = label_line(branch_on(chosen).label);
    // No step runs here, but advancing is already on, so the next one continues from the unchanged
    // reading position.
    if (target < 0)
        return;
    state.current_line = target;
    step(state, effects);
}

} // namespace velmora
