#pragma once

#include "check/checker.h"
#include "script/scenario.h"
#include "script/step_machine.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The paths of a play: every state that presses can reach from the top of the
// script, each found by running the player's own step machine, and what the
// steps meet on the way (the lines they take, the reports, the jumps, the
// choices and the ends). States that are equal are visited once.
namespace velmora {

// One input of a play: a press on the message box, or on a choice button.
struct play_input {
    // The "#branch" line that made the pressed button; -1 for a press on the message box.
    qsizetype pressed_line = -1;
    // The number of the pressed button (its row); 0 for a press on the message box.
    qint64 choice = 0;

    bool on_message_box() const { return pressed_line < 0; }
};

// A report that a play can meet: at `line`, the input `input` given in the
// state numbered `state` meets it.
struct met_failure {
    qsizetype line = 0;
    int column = 1;
    QString what;
    quint32 state = 0;
    play_input input;
};

// A press on a choice button as the exploration met it.
struct met_choice {
    qsizetype waits_at = 0;     // the last line the step took before the group waited
    qsizetype pressed_line = 0; // the "#branch" line of the button
    qsizetype chosen_line = -1; // the "#branch" line whose label the press takes; -1: the press fails
    qsizetype label_line = -1;  // where the press leads; -1 when no label line carries the name
};

class play_paths {
public:
    using picture_check = std::function<std::optional<QString>(const QString& name)>;

    // The work, in entries taken by all steps together, after which the
    // exploration stops and says so: far beyond any script an author writes.
    static constexpr qint64 default_work_bound = 50'000'000;

    // Pictures are asked of `picture_fault` (as the checker's tools give it);
    // without one every picture shows.
    explicit play_paths(const scenario& script, picture_check picture_fault = {},
                        qint64 work_bound = default_work_bound);

    // Follows every input from the start until no new state turns up.
    void explore();

    // Whether a step of some play takes entry `line`.
    bool reached(qsizetype line) const;
    std::vector<bool> reached_lines() const;
    // Whether some play reads entry `line - 1` and then entry `line` without
    // a jump or a choice between them (in one step, or with the next press).
    bool read_on_into(qsizetype line) const;

    // Each distinct report, with the first path (in fewest inputs) that meets it.
    const std::vector<met_failure>& failures() const { return failures_; }
    // Each "#jump" taken, as (jump line, label line).
    std::vector<std::pair<qsizetype, qsizetype>> jumps() const;
    // Each distinct choice press.
    const std::vector<met_choice>& choices() const { return choices_; }
    // The "#end" lines that a play reaches.
    std::vector<qsizetype> ends() const;
    // The line where the exploration stopped at its work bound; -1 when it followed everything.
    qsizetype stopped_at() const { return stopped_at_; }

    // The inputs from the start that lead to state `state`.
    std::vector<play_input> inputs_to(quint32 state) const;
    // The fewest inputs from the start after which a step has stopped at
    // `line` (a text line, a "#branch" marked "n" or "#end"); nothing when no play does.
    std::optional<std::vector<play_input>> inputs_to_stop_at(qsizetype line) const;
    // Of each entry, whether some play's step has stopped at it.
    std::vector<bool> stop_lines() const;

    // What the exploration finds wrong with the flow of the script: reports a
    // play meets, choice buttons that lead to another line's label, lines no
    // play reaches.
    std::vector<finding> findings() const;

private:
    class recorder;
    friend class recorder;

    struct state_node {
        quint32 line;       // current_line
        quint32 group : 30; // in groups_
        quint32 advancing : 1;
        quint32 stopped : 1; // its step stopped at last_taken and waits there
        quint32 parent;     // the state the input was given in
        quint32 pressed;    // the pressed "#branch" line, or no_line for the message box
        quint32 last_taken; // the last line the input's handling took, or no_line
    };
    static constexpr quint32 no_line = 0xFFFFFFFFu;

    static bool same_state(const state_node& a, const state_node& b);
    static quint64 hash_of(const state_node& n);
    play_state state_of(quint32 node) const;
    quint32 add_state(const play_state& state, quint32 parent, quint32 pressed, quint32 last_taken, bool stopped);
    quint32 group_id(const std::vector<qsizetype>& group);
    void follow(quint32 node, const play_input& input);
    void check_group(quint32 node, std::vector<finding>& out) const;
    void report_unreached(std::vector<finding>& out) const;

    const scenario& script_;
    step_machine machine_;
    picture_check picture_fault_;
    QHash<QString, std::optional<QString>> pictures_;
    const qint64 work_bound_;
    qint64 work_ = 0;
    qsizetype stopped_at_ = -1;

    // A million states on a long script: kept in pieces of a fixed size, so
    // that growing never holds two copies.
    static constexpr int node_piece_bits = 16;
    std::vector<std::unique_ptr<state_node[]>> node_pieces_;
    quint32 node_count_ = 0;
    quint32 first_piece_size_ = 0; // the first piece grows up to the size of the others
    state_node& node_at(quint32 i) { return node_pieces_[i >> node_piece_bits][i & ((1u << node_piece_bits) - 1)]; }
    const state_node& node_at(quint32 i) const
    {
        return node_pieces_[i >> node_piece_bits][i & ((1u << node_piece_bits) - 1)];
    }
    void push_node(const state_node& n);
    // The states without a choice group and short of the end, by line and
    // whether they advance: most states of a long script, found without a
    // hash, side by side as the lines are. Made the first time one is added;
    // a slot holds its state's number plus one, 0 while there is none.
    struct free_deleter {
        void operator()(quint32* p) const { std::free(p); }
    };
    std::unique_ptr<quint32[], free_deleter> plain_;
    bool is_plain(const state_node& n) const
    {
        return n.group == 0 && n.line != quint32(play_state::ended) && n.line <= quint32(script_.size());
    }
    // The other states: open addressing over the nodes, no_line when free.
    std::vector<quint32> table_;
    quint32 hashed_count_ = 0; // the states in table_
    // Of each slot of table_, the top byte of its state's hash: a new state is
    // told from most of those it meets on its way to a free slot without
    // reading them, as the states lie all over memory and the slots side by side.
    std::vector<quint8> tags_;
    std::vector<std::vector<qsizetype>> groups_;
    std::unordered_map<std::u32string, quint32> group_ids_;

    // Over the lines: while exploring, where the taken ranges begin and end,
    // and where ranges of lines read one after the other do; afterwards, their
    // sums, how often each line was taken and read on from.
    std::vector<qint32> taken_;
    std::vector<qint32> read_on_;

    std::vector<met_failure> failures_;
    QSet<QString> failure_keys_;
    std::unordered_set<quint64> jumps_;
    std::vector<met_choice> choices_;
    std::unordered_set<std::u32string> choice_keys_;
    std::unordered_set<qsizetype> ends_;
};

} // namespace velmora
