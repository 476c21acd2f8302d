#pragma once

#include "script/line_grammar.h"

#include <QString>

#include <optional>
#include <string_view>

// The forms of the commands: which fields each one reads, what they must hold,
// and the report when a line does not give them. The player, the stage and the
// checker all read a command line through these, so that a line that fails in
// play is reported in the same words by the checker.
namespace velmora {

enum class command { none, back, put_char, branch, jump, end };

// The command that field 1 selects. Keywords are compared exactly; "#end"
// alone is compared after trimming, so "#end" with a tab after it still ends.
command command_of(const fields& line);

// The keyword that selects a command, as field 1 spells it; empty for none.
std::string_view keyword_of(command c);

// What is wrong with a command line: the report, and the part of the line where
// the fault starts (a view into the line, empty at the end when a field is missing).
struct line_fault {
    QString what;
    std::string_view at;
};

// #back NAME
struct back_form {
    std::string_view name;
    std::optional<line_fault> fault;
};
back_form read_back(const fields& line);

enum class slot { left, right, center };

// #putChar NAME SLOT
// Only "L" and "R" are side slots; any other text is the centre.
struct put_char_form {
    std::string_view name;
    std::string_view slot_text;
    velmora::slot slot = slot::center;
    std::optional<line_fault> fault;
};
put_char_form read_put_char(const fields& line);

// #jump NAME
// The name is trimmed as a normalised line is.
struct jump_form {
    std::string_view name;
    std::optional<line_fault> fault;
};
jump_form read_jump(const fields& line);

// The row of a choice button: its top edge lies at choice_row × (number + 1).
constexpr int choice_row = 60;
// The highest choice number whose button still has a place on a window: the
// toolkit's largest widget coordinate is 2^24 - 1.
constexpr qint64 largest_choice = ((1 << 24) - 1 - choice_row) / choice_row;

// #branch NUMBER CAPTION LABEL MARK
// `fault` fails the line before its choice is added; `missing_mark` fails it
// after the choice has been added (field 5 is read last). The label is field 4
// exactly as split, not trimmed.
struct branch_form {
    qint64 number = 0;
    std::string_view number_text;
    std::string_view caption;
    std::string_view label;
    bool waits = false;
    std::optional<line_fault> fault;
    std::optional<line_fault> missing_mark;
};
branch_form read_branch(const fields& line);

// Reports of the step itself, shared for the same reason.
QString empty_line_report();
QString run_out_report();
QString loop_report(std::string_view label);
QString missing_choice_report(qint64 number, qsizetype labels);

// A report quotes names and text from the script, where a "\n" escape has
// become a line break; it is written back as the escape so that the report
// stays on one line. So is every other character that a terminal or an editor
// acts on instead of showing (the script is untrusted: ESC could clear the
// screen of whoever reads the report): the C0 controls, DEL, the C1 controls
// and the line and paragraph separators (and U+FFFE and U+FFFF, which no XML
// may hold, for the story map drawn as SVG), and the format characters, which
// show nothing themselves: "bg.png" and "bg.png" with a zero-width space after
// it would read the same, and a right-to-left override would turn the rest of
// the report round. Each is "\0", "\t", "\n", "\v", "\f" or "\r" where C has a
// short form, "\u" and four hex digits otherwise ("\u001b", "\u009b",
// "\u2028", "\u200b", "\u202e"), and "\U" and eight beyond them ("\U000e0001").
QString on_one_line(QString text);

// Whether on_one_line writes `c` as an escape: the characters that a terminal
// or an editor acts on instead of showing (the C0 controls, DEL and the C1
// controls, with the line and paragraph separators), U+FFFE and U+FFFF, which
// no XML (a story map drawn as SVG) may hold, and the format characters
// (zero-width spaces and joiners, bidirectional controls, the soft hyphen,
// the byte-order mark, tags). A zero-width joiner inside an emoji sequence is
// escaped too: a report is read for the name's exact characters, and the
// family emoji then reads as its people with "\u200d" between them.
// Whether `c` is a format character (Unicode's category Cf).
bool is_format_character(char32_t c);
inline bool escaped_on_one_line(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF
        || (c >= 0xAD && is_format_character(c));
}

} // namespace velmora
