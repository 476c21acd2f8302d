#pragma once

#include "check/checker.h"
#include "script/scenario.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The rules that read one line by itself, whatever a play does before or after
// it: the fields of a command and its pictures, keywords near one of the five,
// label forms and shadowed labels, slots, choice rows, captions, the last field
// of "#branch", text past the message box, characters that make a command a
// text line, and names of "#jump" and "#branch" that no label line carries.
namespace velmora {

// Every finding of the lines read one by one, sorted by line and column.
// Asks tools.picture_fault once for each line that names a picture.
std::vector<finding> line_findings(const scenario& script, const check_tools& tools);
// The same, each given to `take` in that order as soon as its line is read.
void line_findings_each(const scenario& script, const check_tools& tools,
                        const std::function<void(finding&&)>& take);

// The findings of each line, kept by line from one check of a script to the
// next, for the lines that name no picture and are no label line (the first
// line aside, which a byte-order mark can start): those of a "#jump" or a
// "#branch" hold while the label lines that jumps find stay the same. An editor moves them with
// each edit, so that a check after it reads again only the lines about the
// change. A line whose text is not what was kept is read again, so a list
// that was not moved costs time, not findings.
class kept_line_findings {
public:
    // Entries [first, first + removed) are now `added` other lines.
    void replace_lines(qsizetype first, qsizetype removed, qsizetype added);
    // Room for the lines of a script of `size` entries.
    void fit(qsizetype size);
    void clear() { lines_.clear(); }

    // The findings kept for line `i` if its text is still `raw`, and, for a
    // line that reads the labels, if they are those of `labels`.
    const std::vector<finding>* find(qsizetype i, std::string_view raw, quint64 labels) const;
    // `labels` is 0 for a line whose findings come from its own text alone.
    void keep(qsizetype i, std::string_view raw, quint64 labels, const std::vector<finding>& found);
    // A key for the label lines that jumps find in `script` (each name's
    // first), their places and texts; never 0.
    static quint64 labels_of(const scenario& script);

private:
    struct kept_line {
        quint64 hash = 0;   // of the text; 0 while nothing is kept
        quint64 labels = 0; // the labels it was read with; 0: its text alone
        // None for a line without findings, as most lines are.
        std::unique_ptr<std::vector<finding>> found;
    };
    std::vector<kept_line> lines_;
};

// Script text as a report quotes it: "text", with its "\n" escapes as line breaks.
QString quoted(std::string_view text);

} // namespace velmora
