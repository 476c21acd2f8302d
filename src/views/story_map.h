#pragma once

#include "check/paths.h"
#include "script/scenario.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <tuple>
#include <vector>

// The story map: the scenes of a script and the ways a play goes from one to
// another, as the exploration of the play's paths found them. A scene is a
// label line and the lines below it up to the next label line; the lines above
// the first label belong to the start.
namespace velmora {

struct map_node {
    enum class kind { start, scene, end, missing };

    kind type = kind::scene;
    // The label line of a scene, the "#end" line of an end; -1 otherwise.
    qsizetype line = -1;
    // Past the last line of the start or a scene: the next label line, or the
    // end entry; -1 for the other kinds.
    qsizetype end_line = -1;
    // The label name of a scene, the name no label line carries of a missing node.
    QString name;
    // The text lines among the scene's lines.
    int text_lines = 0;
    // Whether a play takes one of the scene's lines.
    bool reached = true;

    // The node's name in the DOT text.
    QString id() const;
};

struct map_edge {
    enum class kind { jump, choice, fall_through, end };

    size_t from = 0; // index in story_map::nodes
    size_t to = 0;
    kind type = kind::jump;
    // The caption of the pressed button of a choice.
    QString caption;
    // A choice press that fails: the play stays where the group waits.
    bool fails = false;
    // An edge that closes a cycle: it does not rank its ends, so the layout
    // still reads from the start downwards.
    bool back = false;

    bool operator==(const map_edge&) const = default;
    bool operator<(const map_edge& other) const
    {
        return std::tie(from, to, type, caption, fails, back)
            < std::tie(other.from, other.to, other.type, other.caption, other.fails, other.back);
    }
};

struct story_map {
    // The start, the scenes in line order, the ends in line order, the missing names in order.
    std::vector<map_node> nodes;
    // In order of their ends, kind and caption; each once.
    std::vector<map_edge> edges;
};

// The map of an explored play.
story_map make_story_map(const scenario& script, const play_paths& paths);

// The nodes within `steps` edges of node `centre` (either way along an edge),
// and the edges between them.
story_map map_around(const story_map& map, size_t centre, int steps = 2);

// The node of the scene whose label line is `label_line`.
std::optional<size_t> scene_node(const story_map& map, qsizetype label_line);

// The map in Graphviz DOT, the same bytes for the same map.
QByteArray dot_text(const story_map& map);

} // namespace velmora
