#pragma once

#include <string_view>

// Columns of a finding, counted the way an editor or a terminal counts them.
// The checker places a finding by its 1-based character (code point) column in
// the raw line; the command line and the language server turn that into the
// unit their reader expects.
namespace velmora {

enum class column_unit {
    display, // a wide (East Asian) character counts two, a tab moves to the next multiple of 8
    byte,    // UTF-8 bytes, as Vim's quickfix list counts
    utf16,   // UTF-16 code units, as VS Code and the Language Server Protocol count
};

// How many units the first `characters` code points of `line` take.
int units_of(std::string_view line, int characters, column_unit unit);

// The 1-based column in `unit` of the 1-based character column `column` of `line`.
inline int column_in(std::string_view line, int column, column_unit unit)
{
    return units_of(line, column - 1, unit) + 1;
}

// The 1-based character column where `units` units of `line` end, for a place
// that an editor gives in its own unit; a place inside a character is that character's.
int character_column(std::string_view line, int units, column_unit unit);

// The 1-based character column of `at`, a view into `line`; 1 when it lies outside.
int column_of(std::string_view line, std::string_view at);

// The columns a character takes on a terminal: 2 for wide and full-width
// characters, 0 for combining marks and invisible formatting characters, 1 otherwise.
int display_width(char32_t c);

} // namespace velmora
