/*
 * Converts between character columns, in which findings are placed, and the units their reader
 * counts in: terminal columns, UTF-8 bytes or UTF-16 code units. units_of adds up character sizes
 * from the start of the line, and character_column makes the same walk but stops where a given
 * number of units is used up. Both take their characters and sizes from the same two helpers, so
 * they agree on tabs and on broken UTF-8. column_of compares addresses, so its second view has to
 * point into the first.
 */
#include "check/columns.h"

#include "script/utf8.h"

#include <QChar>

#include <algorithm>
#include <iterator>

namespace velmora {

namespace {

// Both ends belong to the range. The table below has to stay sorted and free of overlaps, because
// display_width looks it up by binary search.
struct range {
    char32_t first;
    char32_t last;
};

// East Asian Wide and Fullwidth blocks, and the emoji that terminals draw two columns wide.
constexpr range wide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

constexpr int tab_stop = 8;

// The code point at p and its length; a byte that starts no well-formed
// sequence counts as one character of one byte.
char32_t next_character(const unsigned char* p, const unsigned char* end, int* length)
{
    const char32_t c = utf8::decode(p, end, length);
    // A length of 0 would leave the loops of the callers standing still, so a broken byte is
    // passed on as one replacement character.
    if (*length == 0) {
        *length = 1;
        return 0xFFFD;
    }
    return c;
}

// `column_so_far` counts the units already taken, from 0; it matters for a tab alone.
int units_of_character(char32_t c, int length, int column_so_far, column_unit unit)
{
    switch (unit) {
    case column_unit::byte:
        return length;
    case column_unit::utf16:
        // A code point above U+FFFF takes a surrogate pair.
        return c > 0xFFFF ? 2 : 1;
    case column_unit::display:
        break;
    }
    // A tab fills up to the next multiple of 8: after 3 columns it takes 5, after 8 it takes a
    // full 8.
    if (c == '\t')
        return tab_stop - column_so_far % tab_stop;
    return display_width(c);
}

} // namespace

int display_width(char32_t c)
{
    // The table starts at U+1100 and the combining marks at U+0300, so plain Latin text is
    // answered without a search.
    if (c < 0x300)
        return 1;
    // Finds the first range that starts after `c`; the one before it is the only one that can hold
    // `c`. For U+3042 that is 0x3041 to 0x33FF, so the answer is 2.
    const auto at = std::upper_bound(std::begin(wide), std::end(wide), c,
                                     [](char32_t value, const range& r) { return value < r.first; });
    if (at != std::begin(wide) && c <= std::prev(at)->last)
        return 2;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        return 1;
    }
}

int column_of(std::string_view line, std::string_view at)
{
    if (at.data() == nullptr)
        return 1;
    const std::ptrdiff_t offset = at.data() - line.data();
    // An offset equal to the size is allowed: an empty field at the end of the line gets the
    // column after the last character.
    if (offset < 0 || size_t(offset) > line.size())
        return 1;
    int column = 1;
    // Continuation bytes add nothing, so in "é=" the "=" at byte offset 2 is in column 2.
    for (std::ptrdiff_t i = 0; i < offset; ++i)
        column += !utf8::is_continuation(static_cast<unsigned char>(line[size_t(i)]));
    return column;
}

int units_of(std::string_view line, int characters, column_unit unit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = p + line.size();
    int units = 0;
    for (int i = 0; i < characters; ++i) {
        // Past the end of the line (the column after its last character) each counts one.
        if (p >= end) {
            units += characters - i;
            break;
        }
        int length = 0;
        const char32_t c = next_character(p, end, &length);
        units += units_of_character(c, length, units, unit);
        p += length;
    }
    return units;
}

int character_column(std::string_view line, int units, column_unit unit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = p + line.size();
    int column = 1;
    int counted = 0;
    while (p < end) {
        int length = 0;
        const char32_t c = next_character(p, end, &length);
        const int size = units_of_character(c, length, counted, unit);
        // A place inside a character gives that character's column: in bytes, 2 units of "あb" give
        // column 1 and 3 units give column 2. A character of width 0 never passes the limit, so it
        // is stepped over.
        if (counted + size > units)
            return column;
        counted += size;
        p += length;
        ++column;
    }
    // Past the end each unit counts one column, as in units_of; the maximum keeps a negative
    // `units` on an empty line from giving a column below 1.
    return column + std::max(0, units - counted);
}

} // namespace velmora
