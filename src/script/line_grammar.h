#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

// The grammar of one line of the scenario. An entry is worked on as the UTF-8
// bytes the line list holds: normalising gives a view into them, and text is
// decoded only where a command needs it, so passing over a line builds no string.
namespace velmora {

// Inline, as every character of every text line is asked about; the common
// letters above U+3000 are answered by the first comparison.
inline bool is_white_space(char32_t c)
{
    if (c > 0x3000)
        return false;
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The entry trimmed of white space, with no "\n" replacement: its label form.
std::string_view trim_raw(std::string_view entry);

// The entry trimmed as its normalised line is: every "\n" escape stands for a
// line break, so escapes at either end are trimmed away with the white space.
// The escapes inside stay as they are; decode_text replaces them.
std::string_view normalise(std::string_view entry);

// Whether the bytes hold a "\n" escape.
bool has_escape(std::string_view text);

// The text of a normalised line or field, with each "\n" escape made a line break.
QString decode_text(std::string_view text);

// Whether `c` breaks a line of shown text (the message box, a choice button's
// caption): LF, which a "\n" escape gives, and the line and paragraph
// separators U+2028 and U+2029, which mean the same there.
constexpr bool is_line_break(char32_t c) { return c == u'\n' || c == 0x2028 || c == 0x2029; }

// Label line:  ## NAME
// Gives NAME when the label form of the entry is "## " followed by a name.
std::optional<std::string_view> label_name(std::string_view entry);

enum class line_kind { empty, text, command };
line_kind kind_of(std::string_view normalised);

// The fields of a normalised line, cut at each space. Only the first five are
// kept (no command reads more); `count` is the number of fields up to five.
struct fields {
    static constexpr int max = 5;
    std::array<std::string_view, max> at{};
    int count = 0;

    bool has(int n) const { return n <= count; }            // n counts from 1
    std::string_view operator[](int n) const { return at[size_t(n) - 1]; }
};
fields split_fields(std::string_view normalised);

// Choice number: [white space] [+|-] DIGITS [white space], where the digits are
// any Unicode decimal digits. Gives nothing when the text is not such a number.
// Values past +-10^15 are held at that bound; no choice can be placed that far.
std::optional<qint64> parse_choice_number(QStringView text);

} // namespace velmora
