#pragma once

#include "script/scenario.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The checker: reads a line list as the player would and says what a play of
// it would stumble on, without playing it.
namespace velmora {

enum class severity { error, warning };

class kept_label_suggestions;
class kept_line_findings;
struct folder_listings;

struct finding {
    qsizetype line = 0; // 1-based
    int column = 1;     // 1-based, in characters of the line
    severity kind = severity::error;
    QString text;
    // For a "did you mean": the word that would replace the field that starts
    // at `column` (a keyword, a label name, a slot letter, the last field of
    // "#branch"); empty otherwise.
    QString fix;
};

// What the checker needs from outside the script: the pictures and the measures
// of the window. Each may be left empty, and that part is then not checked.
struct check_tools {
    // The player's failure report for picture `name`, or nothing when it decodes.
    std::function<std::optional<QString>(const QString& name)> picture_fault;
    // The name spelt as the files are, where picture `name` finds its file
    // only because names ignore case and trailing dots and spaces (Windows);
    // the folders it lists are kept in `listings` for the rest of the check.
    std::function<std::optional<QString>(const QString& name, folder_listings& listings)> picture_named_loosely;
    // Whether a text line, as normalised, needs more lines than the message box shows.
    std::function<bool(std::string_view normalised)> text_overflows;
    // Whether a caption is wider than its choice button.
    std::function<bool(const QString& caption)> caption_too_wide;
    // Whether a caption's lines make its button taller than the rows of the choices.
    std::function<bool(const QString& caption)> caption_too_tall;
    // Where the "did you mean" answers of one script are kept from one check
    // to the next; none, and each check makes its own.
    std::shared_ptr<kept_label_suggestions> kept_suggestions;
    // Where each line's own findings are kept from one check to the next; none,
    // and every line is read.
    std::shared_ptr<kept_line_findings> kept_lines;
};

// Every finding for the script, sorted by line and column. One pass over the
// line list and a walk of the graph of lines that a press can lead from one to
// another, so the work grows with the number of lines.
std::vector<finding> check_script(const scenario& script, const check_tools& tools);

// The findings, and for each entry of the line list whether a play from the
// top can take it (a press, or a step going on, reaches it).
struct check_outcome {
    std::vector<finding> findings;
    std::vector<bool> reached;
};
check_outcome check_script_outcome(const scenario& script, const check_tools& tools);

// The findings of check_script, given to `take` one at a time in the same
// order as they are found, so that a script with a finding on every few lines
// never holds them all; `reached`, when given, receives the outcome's.
void check_script_each(const scenario& script, const check_tools& tools, const std::function<void(finding&&)>& take,
                       std::vector<bool>* reached = nullptr);

// The loader's report on a file it refuses, given in the form of a finding
// ("LINE: what" or "what", see scenario::report_form), as a finding, so that
// an editor takes the author to the place as for any other.
finding load_finding(const QString& report);

// "PATH:LINE:COLUMN: error: TEXT" on one line.
QString format_finding(const QString& path, const finding& f);

// The line of counts after the findings: "PATH: 1 error, 2 warnings".
QString count_summary(const QString& path, qsizetype errors, qsizetype warnings);
// The same in UTF-8, appended to `out`; `path` in UTF-8.
void append_finding(QByteArray& out, const QByteArray& path, const finding& f);

} // namespace velmora
