/*
 * Turns a script and the explored paths of its plays into a graph of scenes, cuts out the part
 * around one node, and prints the graph as DOT text. The builder collects the scene nodes first
 * and then the edges, which refer to nodes by index. Names without a label line hold provisional
 * indices until the edges are all known. Only then are edges sorted, stripped of duplicates and
 * searched for cycles, each step relying on the one before.
 */
#include "views/story_map.h"

#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/step_machine.h"

#include <algorithm>
#include <map>
#include <string>

namespace velmora {

namespace {

QString name_of(std::string_view raw) { return QString::fromUtf8(raw.data(), qsizetype(raw.size())); }

// The edges and nodes as they are found; missing names get their place in the
// node list once all are known, so that the list is in order of names.
class map_builder {
public:
    map_builder(const scenario& script, const play_paths& paths)
        : script_(script), paths_(paths), machine_(script), labels_(script.label_lines())
    {
    }

    // The order of calls matters. Scenes come first because scene_of assumes the start at index 0
    // and the scenes right after it. place_missing follows add_ends to keep the ends ahead of the
    // missing names, and it rewrites edge targets, so it must precede the sort that compares them.
    story_map build()
    {
        add_scenes();
        add_jumps();
        add_choices();
        add_fall_through();
        add_ends();
        place_missing();
        // std::unique drops only equal neighbours, hence the sort. Two presses with the same
        // scene, target, caption and outcome become one edge. The back flag is still false on
        // every edge here, so it cannot keep equal edges apart.
        std::sort(map_.edges.begin(), map_.edges.end());
        map_.edges.erase(std::unique(map_.edges.begin(), map_.edges.end()), map_.edges.end());
        mark_back_edges();
        return std::move(map_);
    }

private:
    // The node of the scene that holds `line`: 0 for the start, then one for each label line.
    size_t scene_of(qsizetype line) const
    {
        if (line < 0)
            return 0;
        return size_t(std::upper_bound(labels_.begin(), labels_.end(), quint32(line)) - labels_.begin());
    }

    // Where the scene of node `node` ends: the next label line, or past the end entry.
    qsizetype scene_end(size_t node) const { return node < labels_.size() ? labels_[node] : script_.size(); }

    void add_scenes()
    {
        map_.nodes.push_back(map_node{map_node::kind::start, -1, -1, QStringLiteral("start"), 0, true});
        for (const quint32 line : labels_) {
            map_.nodes.push_back(map_node{map_node::kind::scene, qsizetype(line), -1,
                                          name_of(*label_name(script_.line(line))), 0, false});
        }
        for (size_t node = 0; node < map_.nodes.size(); ++node) {
            const qsizetype from = node == 0 ? 0 : map_.nodes[node].line;
            map_.nodes[node].end_line = scene_end(node);
            for (qsizetype i = from; i < scene_end(node); ++i) {
                if (kind_of(normalise(script_.line(i))) == line_kind::text)
                    map_.nodes[node].text_lines += 1;
                if (paths_.reached(i))
                    map_.nodes[node].reached = true;
            }
        }
    }

    void add_jumps()
    {
        for (const auto& [line, label] : paths_.jumps())
            add_edge(map_edge::kind::jump, scene_of(line), scene_of(label));
        // A "#jump" to a name that no label line carries is passed over by the
        // step that takes it; the map shows where it meant to go.
        for (qsizetype i = 0; i < script_.size(); ++i) {
            const std::string_view raw = script_.line(i);
            if (raw.find('#') == std::string_view::npos || !paths_.reached(i))
                continue;
            const std::string_view line = normalise(raw);
            if (kind_of(line) != line_kind::command)
                continue;
            const fields parts = split_fields(line);
            if (command_of(parts) != command::jump)
                continue;
            const jump_form form = read_jump(parts);
            if (!form.fault && machine_.label_line(form.name) < 0)
                add_edge(map_edge::kind::jump, scene_of(i), missing(form.name));
        }
    }

    void add_choices()
    {
        for (const met_choice& choice : paths_.choices()) {
            const branch_form pressed = machine_.branch_on(choice.pressed_line);
            // A negative chosen_line marks a press that fails, so chosen_line may be used as a
            // line number only in the branches below where `fails` is false.
            map_edge edge{scene_of(choice.waits_at), 0, map_edge::kind::choice, decode_text(pressed.caption),
                          choice.chosen_line < 0, false};
            if (edge.fails) {
                // Drawn towards the label the button names.
                const qsizetype named = machine_.label_line(pressed.label);
                edge.to = named >= 0 ? scene_of(named) : missing(pressed.label);
            } else if (choice.label_line >= 0) {
                edge.to = scene_of(choice.label_line);
            } else {
                edge.to = missing(machine_.branch_on(choice.chosen_line).label);
            }
            map_.edges.push_back(std::move(edge));
        }
    }

    void add_fall_through()
    {
        for (size_t k = 0; k < labels_.size(); ++k) {
            const qsizetype line = labels_[k];
            // The first step of a play takes line 0.
            const bool read_on = line == 0 ? paths_.reached(0) : paths_.read_on_into(line);
            if (read_on)
                add_edge(map_edge::kind::fall_through, scene_of(line - 1), k + 1);
        }
    }

    void add_ends()
    {
        for (const qsizetype line : paths_.ends()) {
            map_.nodes.push_back(map_node{map_node::kind::end, line, -1, QStringLiteral("#end"), 0, true});
            add_edge(map_edge::kind::end, scene_of(line), map_.nodes.size() - 1);
        }
    }

    void add_edge(map_edge::kind type, size_t from, size_t to)
    {
        map_.edges.push_back(map_edge{from, to, type, {}, false, false});
    }

    // The node of a name that no label line carries; its index is final once place_missing has run.
    size_t missing(std::string_view name)
    {
        const auto [at, added] = missing_.emplace(std::string(name), missing_.size());
        return missing_base + at->second;
    }

    void place_missing()
    {
        // The map runs in order of names, while `order` is the order in which they were met. If
        // "b" is met before "a" and 5 nodes exist, "a" with order 1 gets index 5 and "b" with
        // order 0 gets index 6; an edge holding missing_base + 0 then becomes 6.
        std::vector<size_t> place(missing_.size());
        for (const auto& [name, order] : missing_) {
            place[order] = map_.nodes.size();
            map_.nodes.push_back(map_node{map_node::kind::missing, -1, -1, name_of(name), 0, true});
        }
        for (map_edge& edge : map_.edges) {
            if (edge.to >= missing_base)
                edge.to = place[edge.to - missing_base];
        }
    }

    // Depth first from the start, then from each node not yet met, along the
    // edges in their order: an edge to a node still on the way closes a cycle.
    void mark_back_edges()
    {
        // The edges of node n lie from first_out[n] up to first_out[n + 1], which holds only while
        // edges are sorted by `from`. Three nodes with edges leaving 0, 0 and 2 give counts 0, 2,
        // 0, 1 and sums 0, 2, 2, 3, so node 1 has an empty range.
        std::vector<size_t> first_out(map_.nodes.size() + 1, 0);
        for (const map_edge& edge : map_.edges)
            first_out[edge.from + 1] += 1;
        for (size_t i = 1; i < first_out.size(); ++i)
            first_out[i] += first_out[i - 1];
        enum : char { unseen, on_the_way, done };
        std::vector<char> state(map_.nodes.size(), unseen);
        std::vector<std::pair<size_t, size_t>> stack; // node, next edge to follow
        for (size_t root = 0; root < map_.nodes.size(); ++root) {
            if (state[root] != unseen)
                continue;
            state[root] = on_the_way;
            stack.emplace_back(root, first_out[root]);
            while (!stack.empty()) {
                auto& [node, next] = stack.back();
                if (next == first_out[node + 1]) {
                    state[node] = done;
                    stack.pop_back();
                    continue;
                }
                // `next` moves on before emplace_back, which may reallocate the stack and leave
                // `node` and `next` dangling. `edge` refers to map_.edges, which does not grow
                // here.
                map_edge& edge = map_.edges[next++];
                if (state[edge.to] == on_the_way) {
                    edge.back = true;
                } else if (state[edge.to] == unseen) {
                    state[edge.to] = on_the_way;
                    stack.emplace_back(edge.to, first_out[edge.to]);
                }
            }
        }
    }

    // Missing nodes are numbered from here until they are placed.
    static constexpr size_t missing_base = size_t(1) << 40;

    const scenario& script_;
    const play_paths& paths_;
    step_machine machine_;
    const std::vector<quint32>& labels_;
    story_map map_;
    std::map<std::string, size_t> missing_;
};

// A DOT string with its quotes: the text with `\n` for its line breaks, and
// every other control character in the escaped form that reports use, for
// Graphviz takes a NUL as the end of the string and SVG holds no C0 controls.
QByteArray quoted(const QString& text)
{
    QByteArray out = "\"";
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The break is written outside the inner loop, so its backslash is not doubled as those of
        // the text are. The text a"b, a line break and c comes out as "a\"b\nc".
        if (i > 0)
            out += "\\n";
        for (const char c : on_one_line(lines[i]).toUtf8()) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
    }
    return out + '"';
}

QString count_of(int n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QByteArray node_statement(const map_node& node)
{
    QString label;
    QByteArray attributes;
    switch (node.type) {
    case map_node::kind::start:
        label = QStringLiteral("start\n") + count_of(node.text_lines, "text line", "text lines");
        attributes = ", shape=box, style=\"rounded,bold\"";
        break;
    case map_node::kind::scene:
        // This form of arg fills all three places in one pass, so a %2 inside a scene's name stays
        // as text. Lines count from 0 in the node and from 1 in the label.
        label = QStringLiteral("## %1\nline %2\n%3")
                    .arg(node.name, QString::number(node.line + 1),
                         count_of(node.text_lines, "text line", "text lines"));
        if (!node.reached)
            attributes = ", style=dashed, color=grey, fontcolor=grey";
        break;
    case map_node::kind::end:
        label = QStringLiteral("#end\nline %1").arg(node.line + 1);
        attributes = ", shape=box, style=\"rounded,filled\", fillcolor=lightgrey";
        break;
    case map_node::kind::missing:
        label = QStringLiteral("%1\nno such label").arg(node.name);
        attributes = ", color=red, fontcolor=red";
        break;
    }
    return "  " + quoted(node.id()) + " [label=" + quoted(label) + attributes + "];\n";
}

QByteArray edge_statement(const story_map& map, const map_edge& edge)
{
    QByteArray attributes;
    const auto add = [&](const QByteArray& attribute) {
        attributes += attributes.isEmpty() ? " [" : ", ";
        attributes += attribute;
    };
    switch (edge.type) {
    case map_edge::kind::jump:
        add("label=\"#jump\"");
        break;
    case map_edge::kind::choice:
        add("label=" + quoted(edge.caption));
        break;
    case map_edge::kind::fall_through:
        add("style=dotted");
        break;
    case map_edge::kind::end:
        break;
    }
    if (edge.fails)
        add("color=red, fontcolor=red");
    if (edge.back)
        add("constraint=false");
    if (!attributes.isEmpty())
        attributes += ']';
    return "  " + quoted(map.nodes[edge.from].id()) + " -> " + quoted(map.nodes[edge.to].id()) + attributes + ";\n";
}

} // namespace

// Scenes are told apart by line, so two that share a name remain separate in Graphviz, which
// merges statements with the same id. Missing nodes have no line, but their names are unique as
// keys of missing_.
QString map_node::id() const
{
    switch (type) {
    case kind::start:
        return QStringLiteral("start");
    case kind::scene:
        return QStringLiteral("scene %1").arg(line + 1);
    case kind::end:
        return QStringLiteral("end %1").arg(line + 1);
    case kind::missing:
        break;
    }
    return QStringLiteral("missing ") + name;
}

story_map make_story_map(const scenario& script, const play_paths& paths) { return map_builder(script, paths).build(); }

story_map map_around(const story_map& map, size_t centre, int steps)
{
    std::vector<int> distance(map.nodes.size(), -1);
    distance[centre] = 0;
    for (int step = 1; step <= steps; ++step) {
        for (const map_edge& edge : map.edges) {
            for (const auto& [near, far] : {std::pair(edge.from, edge.to), std::pair(edge.to, edge.from)}) {
                // A node met in this round has distance `step`, so it does not pass the round on
                // to its own neighbours. In a chain 0, 1, 2, 3 with centre 0 and 2 steps, node 1
                // gets 1, node 2 gets 2 and node 3 stays at -1.
                if (distance[near] == step - 1 && distance[far] < 0)
                    distance[far] = step;
            }
        }
    }
    story_map out;
    std::vector<size_t> place(map.nodes.size(), 0);
    for (size_t i = 0; i < map.nodes.size(); ++i) {
        if (distance[i] >= 0) {
            place[i] = out.nodes.size();
            out.nodes.push_back(map.nodes[i]);
        }
    }
    for (map_edge edge : map.edges) {
        if (distance[edge.from] < 0 || distance[edge.to] < 0)
            continue;
        // Indices shift as nodes are left out: keeping nodes 0, 3 and 4 places them at 0, 1 and 2.
        // Their order is kept, so the edges stay sorted. `back` comes from the whole map, so an
        // edge may carry it though its cycle is now cut.
        edge.from = place[edge.from];
        edge.to = place[edge.to];
        out.edges.push_back(std::move(edge));
    }
    return out;
}

std::optional<size_t> scene_node(const story_map& map, qsizetype label_line)
{
    for (size_t i = 0; i < map.nodes.size(); ++i) {
        if (map.nodes[i].type == map_node::kind::scene && map.nodes[i].line == label_line)
            return i;
    }
    return std::nullopt;
}

QByteArray dot_text(const story_map& map)
{
    QByteArray out = "digraph story {\n  node [shape=box];\n";
    for (const map_node& node : map.nodes)
        out += node_statement(node);
    for (const map_edge& edge : map.edges)
        out += edge_statement(map, edge);
    return out + "}\n";
}

} // namespace velmora
