/*
 * Explores a script breadth first: the states reached so far lie in one list that also serves as
 * the queue, and each input followed from a state may append one new state at its end. explore()
 * runs follow() for each input, follow() drives the step machine with a recorder listening, and
 * add_state() drops states already known. The recorder notes line ranges, jumps, ends and reports
 * in the shared members. The queries and findings() read these afterwards, so explore() has to run
 * first: until it ends, the line counts hold only the marks where ranges begin and end.
 */
#include "check/paths.h"
#include "script/language.h"

#include "check/columns.h"
#include "check/line_rules.h"

#include "script/line_grammar.h"
#include "script/step_failure.h"

#include <algorithm>
#include <new>
#include <numeric>

namespace velmora {

namespace {

// Each step can be undone, so different inputs give different results. The shifts bring high bits
// down, which matters because slots are taken from the low bits while hash_of puts the line number
// in the upper half.
quint64 mix(quint64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

} // namespace

// After "#end" every play has the same reading position; the states are told
// apart by the "#end" they stopped at, so that a path to each one is kept.
bool play_paths::same_state(const state_node& a, const state_node& b)
{
    // How a state was reached (parent, pressed, stopped) is not compared, so when a state turns up
    // again the node found first stays, with its path.
    return a.line == b.line && a.group == b.group && a.advancing == b.advancing
        && (a.line != quint32(play_state::ended) || a.last_taken == b.last_taken);
}

quint64 play_paths::hash_of(const state_node& n)
{
    // The last line counts only for ended states, just as in same_state: two states that compare
    // equal must hash alike, or the table would hold both.
    const quint64 end_line = n.line == quint32(play_state::ended) ? n.last_taken : 0;
    return mix((quint64(n.line) << 32 ^ quint64(n.group) << 1 ^ quint64(n.advancing)) + end_line * 0x9E3779B97F4A7C15ULL);
}

// Takes down what the step machine does while one input is handled.
class play_paths::recorder : public step_effects {
public:
    // `read_before` is the line that the coming range may carry on from, or -1 when the input
    // breaks the reading. It seeds last_, so last_taken() can return it even if the step takes
    // nothing.
    recorder(play_paths& paths, quint32 from, const play_input& input, qsizetype read_before)
        : paths_(paths), from_(from), input_(input), last_(read_before)
    {
    }

    qsizetype last_taken() const { return last_; }
    qsizetype stopped_at() const { return stopped_at_; }

    void took(qsizetype from, qsizetype to) override
    {
        paths_.work_ += 1;
        paths_.taken_[size_t(from)] += 1;
        paths_.taken_[size_t(to)] -= 1;
        // Lines read one after the other: from the line before this range
        // when the reading went on into it, to its last line.
        const qsizetype first = last_ >= 0 && last_ + 1 == from ? last_ : from;
        if (to - 1 > first) {
            paths_.read_on_[size_t(first)] += 1;
            paths_.read_on_[size_t(to - 1)] -= 1;
        }
        last_ = to - 1;
    }

    void show_text(qsizetype line, std::string_view) override { stopped_at_ = line; }

    void back(qsizetype, const back_form& form) override
    {
        if (!form.fault)
            check_picture(form.name);
    }

    void put_char(qsizetype, const put_char_form& form) override { check_picture(form.name); }

    void jumped(qsizetype line, qsizetype label_line) override
    {
        // Both line numbers share one key, the jump's in the upper 32 bits and the label's in the
        // lower; jumps() takes them apart again.
        paths_.jumps_.insert(quint64(line) << 32 | quint64(label_line));
        // Breaks the run of lines, so that a label standing right below its own jump is not
        // counted as read on into.
        last_ = -1;
    }

    // Nothing to note here: follow() takes this flag from the state itself once the step is done.
    void set_advancing(bool) override {}

    void add_choice(qsizetype line, const branch_form& form) override
    {
        // Only a branch that waits ends the step at its line; the others just add their button.
        if (form.waits)
            stopped_at_ = line;
    }

    void remove_choices() override {}

    void end(qsizetype line) override
    {
        paths_.ends_.insert(line);
        stopped_at_ = line;
    }

    void fail(qsizetype line, std::string_view at, const QString& what) override
    {
        // A step that fails has not stopped at a line, so its state is not marked as stopped and
        // inputs_to_stop_at() passes over it.
        stopped_at_ = -1;
        if (line < 0)
            return;
        // The same report on the same line is kept once. As states are followed in the order they
        // were found, the one kept has a shortest path.
        const QString key = QString::number(line) + QLatin1Char(':') + what;
        if (paths_.failure_keys_.contains(key))
            return;
        paths_.failure_keys_.insert(key);
        paths_.failures_.push_back(
            met_failure{line, column_of(paths_.script_.line(line), at), what, from_, input_});
    }

private:
    // Asks about each decoded name once and keeps the answer, also when there is no fault. A known
    // fault is thrown again at each meeting, so that every step that comes to the picture breaks
    // off there.
    void check_picture(std::string_view name)
    {
        if (!paths_.picture_fault_)
            return;
        const QString decoded = decode_text(name);
        auto known = paths_.pictures_.find(decoded);
        if (known == paths_.pictures_.end())
            known = paths_.pictures_.insert(decoded, paths_.picture_fault_(decoded));
        if (known.value())
            throw step_failure{*known.value()};
    }

    play_paths& paths_;
    quint32 from_;
    play_input input_;
    qsizetype last_;
    qsizetype stopped_at_ = -1;
};

// The script is held by reference and must outlive this object. The line counts have one entry
// more than the script has lines, because a range that ends with the last line puts its closing
// mark at index size().
play_paths::play_paths(const scenario& script, picture_check picture_fault, qint64 work_bound)
    : script_(script),
      machine_(script),
      picture_fault_(std::move(picture_fault)),
      work_bound_(work_bound),
      taken_(size_t(script.size()) + 1, 0),
      read_on_(size_t(script.size()) + 1, 0)
{
    // This has to come first: is_plain, group_id and findings() all take number 0 to mean that no
    // choice group is open.
    groups_.emplace_back(); // the empty group is number 0
    group_ids_.emplace(std::u32string(), 0);
}

quint32 play_paths::group_id(const std::vector<qsizetype>& group)
{
    if (group.empty())
        return 0;
    // The key is the line numbers in their order, so the same lines in another order make another
    // group.
    std::u32string key(group.size(), 0);
    std::transform(group.begin(), group.end(), key.begin(), [](qsizetype line) { return char32_t(line); });
    // The number offered is the index the group gets if it is new; pushing only then keeps the ids
    // in step with groups_.
    const auto [at, added] = group_ids_.emplace(std::move(key), quint32(groups_.size()));
    if (added)
        groups_.push_back(group);
    return at->second;
}

play_state play_paths::state_of(quint32 node) const
{
    const state_node& n = node_at(node);
    return play_state{qsizetype(n.line), n.advancing != 0, groups_[n.group]};
}

// Returns the number of the new state, or no_line when an equal one is known already. Plain states
// are looked up directly by line, the others through the hash table.
quint32 play_paths::add_state(const play_state& state, quint32 parent, quint32 pressed, quint32 last_taken,
                              bool stopped)
{
    const state_node added{quint32(state.current_line), group_id(state.group), state.advancing, stopped, parent,
                           pressed, last_taken};
    if (is_plain(added)) {
        if (!plain_) {
            // Zeroed by the system, page by page as the states come.
            plain_.reset(static_cast<quint32*>(std::calloc((size_t(script_.size()) + 1) * 2, sizeof(quint32))));
            if (!plain_)
                throw std::bad_alloc();
        }
        // The advancing states apart from the others: a long script of text
        // lines has few of the others, and their half is seldom touched.
        quint32& slot = plain_[(size_t(script_.size()) + 1) * added.advancing + added.line];
        // Slots hold the number plus one, so that the zeroed memory reads as free and state 0 can
        // still be told from an empty slot.
        if (slot != 0)
            return no_line;
        // push_node gives the state the number node_count_ has now, so the slot is filled before
        // the push.
        slot = node_count_ + 1;
        push_node(added);
        return slot - 1;
    }
    // Grows at three quarters full: 1024 slots become 2048 once 768 are taken. Some slots thus
    // stay free, which the probing loops need in order to end, and the size stays a power of two,
    // which the masks need.
    if (table_.empty() || hashed_count_ * 4 >= table_.size() * 3) {
        std::vector<quint32> larger(std::max<size_t>(1024, table_.size() * 2), no_line);
        std::vector<quint8> larger_tags(larger.size(), 0);
        for (quint32 i = 0; i < node_count_; ++i) {
            if (is_plain(node_at(i)))
                continue;
            const quint64 hash = hash_of(node_at(i));
            size_t slot = hash & (larger.size() - 1);
            // No comparison is needed while refilling, as the states in the list are already
            // distinct.
            while (larger[slot] != no_line)
                slot = (slot + 1) & (larger.size() - 1);
            larger[slot] = i;
            larger_tags[slot] = quint8(hash >> 56);
        }
        table_ = std::move(larger);
        tags_ = std::move(larger_tags);
    }
    const quint64 hash = hash_of(added);
    // The tag comes from the top bits and the slot from the low ones, so states that crowd around
    // one slot still mostly differ in their tags.
    const quint8 tag = quint8(hash >> 56);
    size_t slot = hash & (table_.size() - 1);
    while (table_[slot] != no_line) {
        // An equal tag proves nothing by itself, so the states are still compared in full.
        if (tags_[slot] == tag && same_state(node_at(table_[slot]), added))
            return no_line;
        slot = (slot + 1) & (table_.size() - 1);
    }
    table_[slot] = quint32(node_count_);
    tags_[slot] = tag;
    ++hashed_count_;
    push_node(added);
    return table_[slot];
}

// Handles one input on a copy of the node's state, then offers the outcome to add_state, which
// ignores it if it is known.
void play_paths::follow(quint32 node, const play_input& input)
{
    play_state state = state_of(node);
    const qsizetype read_before = input.on_message_box() && state.current_line > 0 ? state.current_line - 1 : -1;
    recorder record(*this, node, input, read_before);
    if (input.on_message_box()) {
        machine_.step(state, record);
    } else {
        // Looked up before press_choice runs, since that call works on the same state.
        const qsizetype chosen = step_machine::chosen_line(state, input.choice);
        const qsizetype waits_at = node_at(node).last_taken == no_line ? -1 : qsizetype(node_at(node).last_taken);
        machine_.press_choice(state, qsizetype(input.choice - 1), input.pressed_line, record);
        const qsizetype label = chosen < 0 ? -1 : machine_.label_line(machine_.branch_on(chosen).label);
        // The same press met in several states is listed once; a -1 becomes the largest 32-bit
        // value, which no line number uses.
        std::u32string key{char32_t(waits_at), char32_t(input.pressed_line), char32_t(chosen)};
        if (choice_keys_.insert(std::move(key)).second)
            choices_.push_back(met_choice{waits_at, input.pressed_line, chosen, label});
    }
    // When the input leaves no last line of its own, the one from the state it was given in is
    // carried over, so the new state still knows where the play stands.
    const qsizetype last = record.last_taken() >= 0 ? record.last_taken()
        : node_at(node).last_taken == no_line       ? -1
                                                   : qsizetype(node_at(node).last_taken);
    add_state(state, node, input.on_message_box() ? no_line : quint32(input.pressed_line),
              last < 0 ? no_line : quint32(last), record.stopped_at() >= 0);
}

// Appends a state. Growing the first piece moves the states in it, so a reference from node_at
// must not be kept across a call that may add one.
void play_paths::push_node(const state_node& n)
{
    constexpr quint32 piece = quint32(1) << node_piece_bits;
    if (node_count_ < piece) {
        // The first piece grows with the play: most scripts reach a few
        // hundred states, and a whole piece is over a megabyte.
        if (node_count_ == first_piece_size_) {
            // The sizes run 64, 128, 256 and so on up to 65536, the size of a full piece.
            const quint32 larger = std::min(piece, std::max<quint32>(64, first_piece_size_ * 2));
            std::unique_ptr<state_node[]> grown(new state_node[larger]);
            if (node_count_ > 0)
                std::copy_n(node_pieces_[0].get(), node_count_, grown.get());
            if (node_pieces_.empty())
                node_pieces_.push_back(std::move(grown));
            else
                node_pieces_[0] = std::move(grown);
            first_piece_size_ = larger;
        }
    } else if ((node_count_ >> node_piece_bits) == node_pieces_.size()) {
        // Reached exactly when the last piece is full: state 65536 belongs to piece 1 while only
        // piece 0 exists.
        node_pieces_.push_back(std::unique_ptr<state_node[]>(new state_node[piece]));
    }
    node_at(node_count_++) = n;
}

// Follows the list while it grows and ends when every state in it has been handled, or when the
// work passes the bound.
void play_paths::explore()
{
    add_state(play_state{}, no_line, no_line, no_line, false);
    // In the order the states were found, so the first path to each is one of fewest inputs.
    for (quint32 node = 0; node < node_count_; ++node) {
        if (work_ > work_bound_) {
            // Names the line at which the first state left unfollowed would read on, or the last
            // line when that state is past the script.
            stopped_at_ = node_at(node).line < quint32(script_.size()) ? qsizetype(node_at(node).line)
                                                                      : script_.size() - 1;
            break;
        }
        // A press on the message box is followed only from a state that is advancing.
        if (node_at(node).advancing)
            follow(node, play_input{});
        // Copied: following an input may add groups. Of the buttons in one
        // row the one made last lies on top and is the one pressed; a press
        // on any of them does the same.
        const std::vector<qsizetype> group = groups_[node_at(node).group];
        std::unordered_set<qint64> pressed;
        for (auto line = group.rbegin(); line != group.rend() && work_ <= work_bound_; ++line) {
            const qint64 number = machine_.branch_on(*line).number;
            if (!pressed.insert(number).second)
                continue;
            // A press starts from a copy of the group: that counts, so that a
            // group of many thousand numbers ends at the bound too.
            work_ += qint64(group.size());
            follow(node, play_input{*line, number});
        }
    }
    // Turns the marks into counts per line. This runs after an early stop too, so the part that
    // was explored can still be asked about. It must happen only once, as summing again would
    // spoil the counts.
    std::partial_sum(taken_.begin(), taken_.end(), taken_.begin());
    std::partial_sum(read_on_.begin(), read_on_.end(), read_on_.begin());
}

// Any line number may be asked for; one outside the script counts as not reached.
bool play_paths::reached(qsizetype line) const
{
    return line >= 0 && line < script_.size() && taken_[size_t(line)] > 0;
}

std::vector<bool> play_paths::reached_lines() const
{
    std::vector<bool> out(size_t(script_.size()));
    for (qsizetype i = 0; i < script_.size(); ++i)
        out[size_t(i)] = reached(i);
    return out;
}

bool play_paths::read_on_into(qsizetype line) const
{
    return line > 0 && line < script_.size() && read_on_[size_t(line - 1)] > 0;
}

std::vector<std::pair<qsizetype, qsizetype>> play_paths::jumps() const
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    for (const quint64 jump : jumps_)
        out.emplace_back(qsizetype(jump >> 32), qsizetype(jump & 0xFFFFFFFFu));
    // The set has no order of its own; sorting gives the same list each time, by jump line and
    // then by label line.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<qsizetype> play_paths::ends() const
{
    std::vector<qsizetype> out(ends_.begin(), ends_.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Walks the parent links back to the start, whose own parent is no_line, and then reverses what it
// gathered. The start state itself gives an empty list.
std::vector<play_input> play_paths::inputs_to(quint32 state) const
{
    std::vector<play_input> inputs;
    for (quint32 at = state; at != no_line && node_at(at).parent != no_line; at = node_at(at).parent) {
        const state_node& n = node_at(at);
        if (n.pressed == no_line)
            inputs.push_back(play_input{});
        else
            inputs.push_back(play_input{qsizetype(n.pressed), machine_.branch_on(qsizetype(n.pressed)).number});
    }
    std::reverse(inputs.begin(), inputs.end());
    return inputs;
}

std::optional<std::vector<play_input>> play_paths::inputs_to_stop_at(qsizetype line) const
{
    // States are numbered in the order found, so the first match is one with the fewest inputs.
    for (quint32 node = 0; node < node_count_; ++node) {
        if (node_at(node).stopped && node_at(node).last_taken == quint32(line))
            return inputs_to(node);
    }
    return std::nullopt;
}

std::vector<bool> play_paths::stop_lines() const
{
    std::vector<bool> stops(size_t(script_.size()), false);
    for (quint32 node = 0; node < node_count_; ++node) {
        const state_node& n = node_at(node);
        // The size test also drops no_line, which is larger than any index here.
        if (n.stopped && n.last_taken < stops.size())
            stops[n.last_taken] = true;
    }
    return stops;
}

// Compares, for each button of the group, the line that made it with the line whose label a press
// on its number takes. A button that leads to its own label, or whose press finds none, is passed
// over.
void play_paths::check_group(quint32 node, std::vector<finding>& out) const
{
    const play_state state = state_of(node);
    // The first line of the group with each number.
    std::unordered_map<qint64, qsizetype> first_with;
    for (size_t k = 0; k < state.group.size(); ++k) {
        const qsizetype line = state.group[k];
        const branch_form form = machine_.branch_on(line);
        // An existing entry is not replaced, so `same` keeps pointing at the first line with this
        // number, the one the warning names.
        const auto [same, first] = first_with.emplace(form.number, line);
        const qsizetype chosen = step_machine::chosen_line(state, form.number);
        if (chosen < 0 || chosen == line)
            continue;
        const branch_form goes_to = machine_.branch_on(chosen);
        const int column = column_of(script_.line(line), form.number_text);
        // An earlier line of the group with the same number: this button lies over its button.
        if (!first) {
            out.push_back(finding{line + 1, column, severity::warning,
                                  translate("checker", "choice number %1 is already given on line %2 of this group, so "
                                                 "this button lies over that one and both lead to the label on "
                                                 "line %3 (%4)")
                                      .arg(QString::number(form.number), QString::number(same->second + 1),
                                           QString::number(chosen + 1), quoted(goes_to.label)),
                                  {}});
        } else if (goes_to.label != form.label) {
            // Buttons that end up at a label of the same name are not reported, as the player
            // lands in the same place.
            out.push_back(finding{line + 1, column, severity::warning,
                                  translate("checker", "the choice numbers of this group are out of order: choice %1 "
                                                 "leads to the label on line %2 (%3), not to %4")
                                      .arg(QString::number(form.number), QString::number(chosen + 1),
                                           quoted(goes_to.label), quoted(form.label)),
                                  {}});
        }
    }
}

// Gives one warning for each run of unreached lines, placed at the first line in it that says
// something.
void play_paths::report_unreached(std::vector<finding>& out) const
{
    const qsizetype size = script_.size();
    // Text and the five commands say something; comments, label lines and
    // empty lines do not, but a run is counted through its label lines.
    const auto says_something = [&](qsizetype i) {
        const std::string_view line = normalise(script_.line(i));
        switch (kind_of(line)) {
        case line_kind::empty:
            return false;
        case line_kind::text:
            return true;
        case line_kind::command:
            break;
        }
        return command_of(split_fields(line)) != command::none;
    };
    for (qsizetype i = 0; i < size; ++i) {
        if (reached(i) || !says_something(i))
            continue;
        // The run of lines that no path reaches, up to the end entry; it is
        // counted up to its last line that says something, and not through
        // the blank lines or comments after that.
        qsizetype end = i + 1;
        qsizetype last = i;
        while (end + 1 < size && !reached(end)) {
            if (says_something(end) || label_name(script_.line(end)))
                last = end;
            ++end;
        }
        const qsizetype others = last - i;
        const std::string_view raw = script_.line(i);
        out.push_back(finding{i + 1, column_of(raw, normalise(raw)), severity::warning,
                              others > 0
                                  ? translate("checker", "no path from the top reaches this line, nor the %n line(s) after it",
                                              nullptr, int(others))
                                  : translate("checker", "no path from the top reaches this line"),
                              {}});
        // The loop's own increment then goes on at `end`, the first line not covered by this run.
        i = end - 1;
    }
}

std::vector<finding> play_paths::findings() const
{
    std::vector<finding> out;
    for (const met_failure& f : failures_)
        out.push_back(finding{f.line + 1, f.column, severity::error, f.what, {}});
    // Many states can wait on the same group; checking it in the first of them keeps its warnings
    // from being repeated.
    std::vector<bool> group_checked(groups_.size(), false);
    for (quint32 node = 0; node < node_count_; ++node) {
        const quint32 group = node_at(node).group;
        if (group == 0 || group_checked[group])
            continue;
        group_checked[group] = true;
        check_group(node, out);
    }
    if (stopped_at_ >= 0) {
        out.push_back(finding{stopped_at_ + 1, 1, severity::warning,
                              translate("checker", "the check stopped following the paths of the play here, after reading %1 "
                                             "lines and choice buttons; lines past it may hold faults it did not see")
                                  .arg(work_),
                              {}});
    } else {
        // Only after a complete exploration: when it stopped early, an unreached line may just lie
        // on a path not yet followed.
        report_unreached(out);
    }
    return out;
}

} // namespace velmora
