// The checker's findings: the rules of single lines (line_rules) and the
// paths a play can take from the top: choice groups, loops, empty lines on a
// path, running off the end and lines no path reaches.
#include "check/checker.h"

#include "check/columns.h"
#include "check/line_rules.h"
#include "script/commands.h"
#include "script/line_grammar.h"

#include <QHash>

#include <algorithm>
#include <span>
#include <unordered_map>

namespace velmora {

namespace {

constexpr qsizetype none = -1;

// The choice group being read: the "#branch" lines from the first one to the
// line that makes the step wait or leave.
struct choice_member {
    qsizetype line;
    int column;
    qint64 number;
    std::string_view label;
};

class checker {
public:
    checker(const scenario& script, const check_tools& tools)
        : script_(script), tools_(tools), size_(script.size()), flags_(size_t(size_), 0)
    {
    }

    std::vector<finding> run(std::vector<bool>* reached_lines = nullptr)
    {
        for (qsizetype i = 0; i < size_; ++i)
            read_line(i);
        close_group();
        report_loops();
        const std::vector<quint8> reached = reach();
        report_groups(reached);
        report_reach(reached);
        if (reached_lines) {
            reached_lines->assign(reached.size(), false);
            for (size_t i = 0; i < reached.size(); ++i)
                (*reached_lines)[i] = reached[i] != 0;
        }
        std::stable_sort(found_.begin(), found_.end(), [](const finding& a, const finding& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        return std::move(found_);
    }

private:
    void add(qsizetype index, int column, severity kind, QString text)
    {
        found_.push_back(finding{index + 1, column, kind, std::move(text), {}});
    }

    bool lookup_label(std::string_view name, qsizetype* index) const
    {
        const auto found = label_target(script_, name);
        if (found)
            *index = *found;
        return found.has_value();
    }

    // Where a press or the step goes from line i, other than a choice.
    qsizetype next_of(qsizetype i) const
    {
        if (flags_[size_t(i)] & jumps)
            return jump_targets_.at(i);
        return flags_[size_t(i)] & leads_on && i + 1 < size_ ? i + 1 : none;
    }

    // Where the step goes from line i without stopping, or none.
    qsizetype step_next(qsizetype i) const { return flags_[size_t(i)] & goes_on ? next_of(i) : none; }

    void read_line(qsizetype i)
    {
        const std::string_view raw = script_.line(i);
        const std::string_view line = normalise(raw);
        quint8& flags = flags_[size_t(i)];
        flags = leads_on;
        switch (kind_of(line)) {
        case line_kind::empty:
            flags |= empty;
            close_group();
            return;
        case line_kind::text:
            flags |= says_something;
            close_group();
            return;
        case line_kind::command:
            break;
        }
        const fields f = split_fields(line);
        const command c = command_of(f);
        if (c != command::none)
            flags |= says_something;
        switch (c) {
        case command::back: {
            const back_form form = read_back(f);
            read_picture_line(form.fault, form.name, i);
            break;
        }
        case command::put_char: {
            const put_char_form form = read_put_char(f);
            read_picture_line(form.fault, form.name, i);
            break;
        }
        case command::branch:
            read_branch_line(i, raw, read_branch(f));
            break;
        case command::jump:
            read_jump_line(i, raw, line, read_jump(f));
            break;
        case command::end:
            close_group();
            flags &= quint8(~leads_on);
            break;
        case command::none:
            if (label_name(raw))
                flags |= is_label;
            flags |= goes_on;
            break;
        }
    }

    // Whether a picture decodes is asked of the tools, which check_script
    // makes remember each answer.
    bool picture_fails(std::string_view name) const
    {
        return tools_.picture_fault && tools_.picture_fault(decode_text(name)).has_value();
    }

    void read_picture_line(const std::optional<line_fault>& fault, std::string_view name, qsizetype i)
    {
        if (fault || picture_fails(name))
            close_group();
        else
            flags_[size_t(i)] |= goes_on;
    }

    void read_jump_line(qsizetype i, std::string_view raw, std::string_view line, const jump_form& form)
    {
        if (form.fault) {
            close_group();
            return;
        }
        qsizetype target = 0;
        if (lookup_label(form.name, &target)) {
            // Buttons stay up across a jump; the group goes on where the jump
            // lands, which reading the file in order cannot follow.
            close_group(i);
            jump_targets_.emplace(i, target);
            flags_[size_t(i)] |= jumps;
            jump_columns_.emplace(i, column_of(raw, line));
        }
        flags_[size_t(i)] |= goes_on;
    }

    void read_branch_line(qsizetype i, std::string_view raw, const branch_form& form)
    {
        if (form.fault) {
            close_group();
            return;
        }
        const int number_column = column_of(raw, form.number_text);
        group_.push_back(choice_member{i, number_column, form.number, form.label});
        flags_[size_t(i)] |= adds_choice;

        qsizetype target = 0;
        const bool found = lookup_label(form.label, &target);
        if (found) {
            choice_targets_.emplace(i, target);
            flags_[size_t(i)] |= chooses;
        }
        if (form.waits || form.missing_mark) {
            close_group();
        } else {
            flags_[size_t(i)] |= goes_on;
        }
    }

    // A group whose numbers do not run 1 to k has a button whose label is not
    // the one meant, or a press that finds no label at all.
    // Keeps the group read so far for the checks once the paths are known.
    void close_group(qsizetype left_by_jump = none)
    {
        if (group_.empty())
            return;
        groups_.push_back(read_group{members_.size(), group_.size(), left_by_jump});
        members_.insert(members_.end(), group_.begin(), group_.end());
        group_.clear();
    }

    // A group that a jump leaves open to more "#branch" lines, or that a path
    // reaches only while buttons from above are up, is part of a group made
    // along that path; the others are whole as read.
    void report_groups(const std::vector<quint8>& reached)
    {
        std::vector<qint8> adds_more(size_t(size_), -1);
        for (const read_group& g : groups_) {
            const quint8 first = reached[size_t(members_[g.first].line)];
            if (first != 0 && !(first & on))
                continue;
            if (g.left_by_jump != none && adds_choice_before_stop(step_next(g.left_by_jump), adds_more))
                continue;
            check_group(std::span<const choice_member>(members_.data() + g.first, g.count));
        }
    }

    // Whether the step from line `from` reaches a "#branch" line before it
    // stops. Each line is followed once over all calls: the answer is kept for
    // every line on the way.
    bool adds_choice_before_stop(qsizetype from, std::vector<qint8>& known) const
    {
        std::vector<qsizetype> way;
        qsizetype at = from;
        bool answer = false;
        for (;;) {
            if (at == none)
                break;
            if (known[size_t(at)] >= 0) {
                answer = known[size_t(at)] == 1;
                break;
            }
            if (flags_[size_t(at)] & adds_choice) {
                answer = true;
                break;
            }
            known[size_t(at)] = 0; // a loop back here adds nothing
            way.push_back(at);
            at = step_next(at);
        }
        for (const qsizetype line : way)
            known[size_t(line)] = answer ? 1 : 0;
        return answer;
    }

    void check_group(std::span<const choice_member> group)
    {
        const auto k = qint64(group.size());
        std::vector<qsizetype> taken(size_t(k) + 1, -1);
        bool broken = false;
        for (const choice_member& m : group) {
            broken = broken || m.number > k || taken[size_t(m.number)] >= 0;
            if (m.number > k) {
                add(m.line, m.column, severity::error, missing_choice_report(m.number, k));
            } else if (taken[size_t(m.number)] >= 0) {
                add(m.line, m.column, severity::error,
                    QStringLiteral("choice number %1 is already given on line %2, so the choice numbers of "
                                   "its group do not run from 1 to %3")
                        .arg(m.number)
                        .arg(taken[size_t(m.number)] + 1)
                        .arg(k));
            } else {
                taken[size_t(m.number)] = m.line;
            }
        }
        if (!broken)
            report_choice_order(group);
    }

    // Numbers 1 to k given out of order: each button still leads to the label
    // of the group's line at its number's place, which is seldom the one on its
    // own line.
    void report_choice_order(std::span<const choice_member> group)
    {
        for (const choice_member& m : group) {
            const choice_member& goes_to = group[size_t(m.number - 1)];
            if (goes_to.label == m.label)
                continue;
            add(m.line, m.column, severity::warning,
                QStringLiteral("the choice numbers of this group are out of order: choice %1 leads to the "
                               "label on line %2 (%3), not to %4")
                    .arg(QString::number(m.number), QString::number(goes_to.line + 1), quoted(goes_to.label),
                         quoted(m.label)));
        }
    }

    // Command lines that go on to each other within one step: each has at most
    // one such successor, so every loop among them is found by following them.
    void report_loops()
    {
        std::vector<quint8> state(size_t(size_), 0); // 0 new, 1 on the current walk, 2 done
        for (qsizetype start = 0; start < size_; ++start) {
            qsizetype at = start;
            while (at != none && state[size_t(at)] == 0) {
                state[size_t(at)] = 1;
                at = step_next(at);
            }
            if (at != none && state[size_t(at)] == 1)
                report_loop(at);
            for (at = start; at != none && state[size_t(at)] == 1; at = step_next(at))
                state[size_t(at)] = 2;
        }
    }

    void report_loop(qsizetype entry)
    {
        qsizetype at = entry;
        do {
            const qsizetype next = step_next(at);
            if ((flags_[size_t(at)] & jumps) && next <= at) {
                const fields f = split_fields(normalise(script_.line(at)));
                add(at, jump_columns_[at], severity::error, loop_report(read_jump(f).name));
            }
            at = next;
        } while (at != entry);
    }

    // Whether the message box leads on where a line is reached: choice buttons
    // that are up turn it off until one is pressed, and a press on one whose
    // label is missing turns it on again where the reading stopped.
    enum advancing : quint8 {
        on = 1,
        off = 2,          // every button up leads to a label
        off_but_lost = 4, // a button up has no label to lead to
    };

    // The lines a path from the top reaches, each with the ways it is reached.
    std::vector<quint8> reach() const
    {
        std::vector<quint8> reached(size_t(size_), 0);
        std::vector<std::pair<qsizetype, advancing>> pending;
        const auto visit = [&](qsizetype line, advancing state) {
            if (line != none && !(reached[size_t(line)] & state)) {
                reached[size_t(line)] |= state;
                pending.emplace_back(line, state);
            }
        };
        visit(0, on);
        while (!pending.empty()) {
            const auto [at, state] = pending.back();
            pending.pop_back();
            const quint8 flags = flags_[size_t(at)];
            advancing after = state;
            if (flags & adds_choice) {
                if (flags & chooses)
                    visit(choice_targets_.at(at), on);
                after = !(flags & chooses) || state == off_but_lost ? off_but_lost : off;
            }
            if (flags & goes_on)
                visit(next_of(at), after);
            else if (after != off)
                visit(next_of(at), on); // the next press on the message box
        }
        return reached;
    }

    void report_reach(const std::vector<quint8>& reached)
    {
        for (qsizetype i = 0; i < size_; ++i) {
            if (reached[size_t(i)]) {
                if (flags_[size_t(i)] & empty)
                    add(i, 1, severity::error, i + 1 == size_ ? run_out_report() : empty_line_report());
                continue;
            }
            if (!(flags_[size_t(i)] & says_something))
                continue;
            const std::string_view raw = script_.line(i);
            // The run of lines that no path reaches, up to the end entry; it is
            // counted up to its last line that says something, and not through
            // the blank lines or comments after that.
            qsizetype end = i + 1;
            qsizetype last = i;
            while (end + 1 < size_ && !reached[size_t(end)]) {
                if (flags_[size_t(end)] & (says_something | is_label))
                    last = end;
                ++end;
            }
            const qsizetype others = last - i;
            add(i, column_of(raw, normalise(raw)), severity::warning,
                others > 0 ? QStringLiteral("no path from the top reaches this line, nor the %1 line(s) after it")
                                 .arg(others)
                           : QStringLiteral("no path from the top reaches this line"));
            i = end - 1;
        }
    }

    const scenario& script_;
    const check_tools& tools_;
    const qsizetype size_;
    // What each line does to the flow, one byte a line; the few lines that
    // lead elsewhere than the next line keep their targets in maps.
    enum flag : quint8 {
        leads_on = 1,       // a press or the step can go on to the next line
        goes_on = 2,        // the step goes on without waiting for the reader
        jumps = 4,          // to a found label instead of the next line
        chooses = 8,        // a choice button leads to a found label
        empty = 16,         // fails where a press reaches it
        says_something = 32, // text or a command: not a comment, a label or an empty line
        adds_choice = 64,    // puts up a choice button
        is_label = 128       // a label line
    };
    std::vector<quint8> flags_;
    std::unordered_map<qsizetype, qsizetype> jump_targets_;
    std::unordered_map<qsizetype, qsizetype> choice_targets_;
    std::unordered_map<qsizetype, int> jump_columns_;
    std::vector<choice_member> group_;
    // Every group as read, closed where the reading would stop or leave.
    struct read_group {
        size_t first; // in members_
        size_t count;
        qsizetype left_by_jump; // the "#jump" line, or none
    };
    std::vector<choice_member> members_;
    std::vector<read_group> groups_;
    std::vector<finding> found_;
};

} // namespace

namespace {

// The tools with each picture's answer kept, so that a picture is decoded once
// however many lines and checks ask about it.
check_tools remembering_pictures(const check_tools& tools, QHash<QString, std::optional<QString>>& known)
{
    check_tools remembered = tools;
    if (tools.picture_fault) {
        remembered.picture_fault = [&known, decode = tools.picture_fault](const QString& name) {
            auto at = known.find(name);
            if (at == known.end())
                at = known.insert(name, decode(name));
            return at.value();
        };
    }
    return remembered;
}

} // namespace

std::vector<finding> check_script(const scenario& script, const check_tools& tools)
{
    return check_script_outcome(script, tools).findings;
}

check_outcome check_script_outcome(const scenario& script, const check_tools& tools)
{
    QHash<QString, std::optional<QString>> pictures;
    const check_tools remembered = remembering_pictures(tools, pictures);
    check_outcome outcome;
    outcome.findings = line_findings(script, remembered);
    std::vector<finding> paths = checker(script, remembered).run(&outcome.reached);
    const auto middle = outcome.findings.insert(outcome.findings.end(), std::make_move_iterator(paths.begin()),
                                                std::make_move_iterator(paths.end()));
    // Both are sorted; a line's own findings come before those of the paths through it.
    std::inplace_merge(outcome.findings.begin(), middle, outcome.findings.end(),
                       [](const finding& a, const finding& b) {
                           return a.line != b.line ? a.line < b.line : a.column < b.column;
                       });
    return outcome;
}

QString format_finding(const QString& path, const finding& f)
{
    // One arg() for all, so that a "%" in a name from the script is left as it is.
    return QStringLiteral("%1:%2:%3: %4: %5")
        .arg(path, QString::number(f.line), QString::number(f.column),
             f.kind == severity::error ? QStringLiteral("error") : QStringLiteral("warning"),
             on_one_line(f.text));
}

} // namespace velmora
