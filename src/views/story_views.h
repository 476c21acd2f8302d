#pragma once

#include "check/checker.h"
#include "script/scenario.h"

#include <QString>
#include <QStringList>

#include <optional>

// The author's views of a story, asked for on velmora-check's command line:
// the story map (--map, --map=LABEL) and the picture of a line (--shot LINE -o FILE).
namespace velmora {

struct story_view_request {
    enum class kind { none, map, shot };

    kind type = kind::none;
    // --map=LABEL: only the scenes near this label.
    std::optional<QString> around_label;
    // --shot LINE, 1-based.
    qsizetype line = 0;
    // -o FILE
    QString output;
};

// Reads the option at args[i], and its value from args[i + 1] where it takes
// one (i then moves past it). Gives false when args[i] is no such option; sets
// `error` when it is one given wrongly.
bool read_story_view_option(const QStringList& args, qsizetype& i, story_view_request& request, QString& error);

// What is wrong with the options as a whole, once all are read.
std::optional<QString> story_view_fault(const story_view_request& request);

// Writes the view of the script at `path`, already loaded; the pictures are
// looked up from the working directory. Gives the exit status.
int run_story_view(const story_view_request& request, scenario script, const QString& path,
                   const check_tools& tools);

} // namespace velmora
