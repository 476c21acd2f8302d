#pragma once

#include "check/checker.h"
#include "script/scenario.h"

#include <QString>

#include <functional>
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

// Script text as a report quotes it: "text", with its "\n" escapes as line breaks.
QString quoted(std::string_view text);

} // namespace velmora
