#include "player/player.h"

#include "script/report.h"
#include "stage/stage.h"

#include <QWidget>

#include <algorithm>

namespace velmora {

namespace {

constexpr int choice_x = 300;
static_assert(largest_choice == (QWIDGETSIZE_MAX - choice_row) / choice_row);

} // namespace

player::player(stage& on, scenario script, report_sink report)
    : stage_(on),
      scenario_(std::move(script)),
      report_(report ? std::move(report) : report_sink(&write_report)),
      taken_in_step_(scenario_.label_lines().size(), 0)
{
}

void player::start()
{
    current_line_ = 0;
    stage_.advancing_on();
    connect(&stage_, &stage::advance, this, &player::decode_line, Qt::UniqueConnection);
}

void player::decode_line()
{
    if (++step_number_ == 0) {
        std::fill(taken_in_step_.begin(), taken_in_step_.end(), 0);
        step_number_ = 1;
    }
    walk_from_ = current_line_;
    while (current_line_ < scenario_.size()) {
        // A run of entries that do nothing is taken at once.
        current_line_ = scenario_.passed_over_until(current_line_);
        if (current_line_ >= scenario_.size())
            break;
        const qsizetype index = current_line_++;
        try {
            if (carry_out(index) == then::stop)
                return;
        } catch (const step_failure& failure) {
            fail(index, failure.what);
            return;
        }
    }
}

player::then player::carry_out(qsizetype index)
{
    const std::string_view line = normalise(scenario_.line(index));
    switch (kind_of(line)) {
    case line_kind::empty:
        if (index + 1 == scenario_.size())
            throw step_failure{run_out_report()};
        throw step_failure{empty_line_report()};
    case line_kind::text:
        stage_.show_text_line(line);
        return then::stop;
    case line_kind::command:
        break;
    }
    return carry_out_command(index, split_fields(line));
}

player::then player::carry_out_command(qsizetype index, const fields& line)
{
    switch (command_of(line)) {
    case command::back:
        stage_.back(read_back(line));
        break;
    case command::put_char:
        stage_.put_char(read_put_char(line));
        break;
    case command::branch:
        return add_choice(index, read_branch(line));
    case command::jump:
        jump(read_jump(line));
        break;
    case command::end:
        stage_.show_text(QStringLiteral("終わり"));
        stage_.advancing_off();
        current_line_ = ended;
        return then::stop;
    case command::none:
        break;
    }
    return then::go_on;
}

bool player::lookup_label(std::string_view name, qsizetype* index) const
{
    // Label lines are compared without the "\n" replacement, so a name that
    // holds a line break matches none.
    if (has_escape(name))
        return false;
    const auto found = scenario_.find_label(name);
    if (found)
        *index = *found;
    return found.has_value();
}

void player::jump(const jump_form& form)
{
    if (form.fault)
        throw step_failure{form.fault->what};
    qsizetype target = 0;
    if (!lookup_label(form.name, &target))
        return;
    // Nothing in a step changes where a jump lands, so landing on a line this
    // step has already taken means it would go round for ever.
    if (taken_in_this_step(target))
        throw step_failure{loop_report(form.name)};
    current_line_ = target;
    walk_from_ = target;
}

bool player::taken_in_this_step(qsizetype label_line)
{
    // The labels between where this walk began and the "#jump" just taken.
    const std::vector<quint32>& labels = scenario_.label_lines();
    const auto first = std::lower_bound(labels.begin(), labels.end(), quint32(walk_from_));
    const auto last = std::lower_bound(first, labels.end(), quint32(current_line_));
    for (auto at = first; at != last; ++at)
        taken_in_step_[size_t(at - labels.begin())] = step_number_;
    walk_from_ = current_line_;
    const auto found = std::lower_bound(labels.begin(), labels.end(), quint32(label_line));
    return taken_in_step_[size_t(found - labels.begin())] == step_number_;
}

player::then player::add_choice(qsizetype index, const branch_form& form)
{
    if (form.fault)
        throw step_failure{form.fault->what};
    const qint64 number = form.number;

    stage_.advancing_off();
    const qsizetype branchID = number - 1;
    QPushButton* button = stage_.make_choice_button(
        decode_text(form.caption), QPoint(choice_x, int(choice_row + choice_row * number)),
        [this, branchID, index] { jump_to_line(branchID, index); });
    branch_.emplace_back(button);
    jumplabel_.append(decode_text(form.label));

    if (form.missing_mark)
        throw step_failure{form.missing_mark->what};
    return form.waits ? then::stop : then::go_on;
}

void player::jump_to_line(qsizetype branchID, qsizetype pressed_line)
{
    stage_.remove_choice_buttons();
    branch_.clear();

    const bool known = branchID >= 0 && branchID < jumplabel_.size();
    const QString name = known ? jumplabel_[branchID] : QString();
    const qsizetype labels = jumplabel_.size();
    jumplabel_.clear();
    stage_.advancing_on();

    if (!known) {
        const QString what = missing_choice_report(branchID + 1, labels);
        if (pressed_line >= 0)
            fail(pressed_line, what);
        else
            report_(QStringLiteral("%1: %2").arg(QLatin1String(scenario::file_name), what));
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    qsizetype target = 0;
    if (!lookup_label(std::string_view(utf8.constData(), size_t(utf8.size())), &target))
        return;
    current_line_ = target;
    decode_line();
}

void player::fail(qsizetype index, const QString& what)
{
    report_(QStringLiteral("%1:%2: %3")
                .arg(QLatin1String(scenario::file_name))
                .arg(index + 1)
                .arg(on_one_line(what)));
}

} // namespace velmora
