/*
 * Reads the split fields of a script line into a form for its command, and words the reports on
 * what is wrong with a script. command_of tells which command a line holds, and the matching read
 * function then fills the form. A fault is not thrown but stored in the form with the place it
 * concerns, so the caller has to look at it before using the other members. on_one_line turns
 * characters that would upset a one-line report into escapes.
 */
#include "script/commands.h"
#include "script/language.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

// Where a missing field would start: the end of the line.
std::string_view end_of(const fields& line)
{
    // Fields count from 1, the keyword, so line[line.count] is the last one. The empty view still
    // points into the line's own text, just past that field, which lets a report find the place.
    const std::string_view last = line[line.count];
    return std::string_view(last.data() + last.size(), 0);
}

line_fault missing(const fields& line, const QString& what) { return line_fault{what, end_of(line)}; }

} // namespace

std::string_view keyword_of(command c)
{
    switch (c) {
    case command::back:
        return "#back";
    case command::put_char:
        return "#putChar";
    case command::branch:
        return "#branch";
    case command::jump:
        return "#jump";
    case command::end:
        return "#end";
    case command::none:
        break;
    }
    return {};
}

// The four keywords in the loop must match exactly, so "#Back" is not "#back". Only "#end" is
// compared after normalise, which is why it is tried apart from them.
command command_of(const fields& line)
{
    const std::string_view keyword = line[1];
    for (const command c : {command::back, command::put_char, command::branch, command::jump}) {
        if (keyword == keyword_of(c))
            return c;
    }
    if (normalise(keyword) == keyword_of(command::end))
        return command::end;
    return command::none;
}

back_form read_back(const fields& line)
{
    back_form form;
    if (!line.has(2))
        form.fault = missing(line, translate("script", "\"#back\" needs a picture file name: #back NAME"));
    else
        form.name = line[2];
    return form;
}

put_char_form read_put_char(const fields& line)
{
    put_char_form form;
    if (!line.has(3)) {
        form.fault = missing(line, translate("script", "\"#putChar\" needs a picture file name and a slot: #putChar NAME L|R|C"));
        return form;
    }
    form.name = line[2];
    form.slot_text = line[3];
    // Only "L" and "R" are told apart; any other text, "l" as well as "C", gives the center.
    // slot_text keeps what the line says.
    form.slot = form.slot_text == "L" ? slot::left : form.slot_text == "R" ? slot::right : slot::center;
    return form;
}

jump_form read_jump(const fields& line)
{
    jump_form form;
    if (!line.has(2))
        form.fault = missing(line, translate("script", "\"#jump\" needs a label name: #jump NAME"));
    else
        form.name = normalise(line[2]);
    return form;
}

// Checks run from the left and the first fault returns, leaving the members after it at their
// defaults. A missing last field is no such fault: "#branch 2 Yes top" still gives number 2,
// caption "Yes" and label "top", with missing_mark set and waits untouched.
branch_form read_branch(const fields& line)
{
    branch_form form;
    if (!line.has(4)) {
        form.fault = missing(
            line, translate("script", "\"#branch\" needs a number, a caption and a label name: #branch NUMBER CAPTION LABEL n"));
        return form;
    }
    form.number_text = line[2];
    const QString number_text = decode_text(line[2]);
    const auto number = parse_choice_number(number_text);
    if (!number) {
        form.fault = line_fault{translate("script", "choice number \"%1\" is not a whole number").arg(number_text),
                                line[2]};
        return form;
    }
    // The player places a button by its number and uses the number less one as an index, so 0
    // would give -1 and a number past largest_choice a position beyond the widget bound.
    if (*number < 1 || *number > largest_choice) {
        form.fault = line_fault{translate("script", "choice number %1 is out of range; it must be 1 to %2")
                                    .arg(*number)
                                    .arg(largest_choice),
                                line[2]};
        return form;
    }
    form.number = *number;
    form.caption = line[3];
    form.label = line[4];
    if (!line.has(5)) {
        form.missing_mark = missing(
            line, translate("script", "\"#branch\" needs a last field: n to wait for the choice here, anything else to read on"));
    } else {
        form.waits = line[5] == "n";
    }
    return form;
}

QString empty_line_report() { return translate("script", "empty line; a press that reaches it shows nothing"); }

QString run_out_report() { return translate("script", "the script ends here without \"#end\""); }

QString loop_report(std::string_view label)
{
    return translate("script", "the script loops back to \"## %1\" without a line that waits for the reader")
        .arg(decode_text(label));
}

// The count fills both %n through the plural argument and the number fills %1 afterwards: choice 5
// in a group of 3 is told to run from 1 to 3.
QString missing_choice_report(qint64 number, qsizetype labels)
{
    //: %1 is the choice number, %n the count of "#branch" lines in its group
    return translate("script", "choice %1 has no label: its group has %n \"#branch\" line(s), "
                               "so the choice numbers must run from 1 to %n", nullptr, int(labels))
        .arg(number);
}

namespace {

// The short escape that C has for `c`, empty when it has none.
QLatin1String short_escape(char16_t c)
{
    switch (c) {
    case u'\0':
        return QLatin1String("\\0");
    case u'\t':
        return QLatin1String("\\t");
    case u'\n':
        return QLatin1String("\\n");
    case u'\v':
        return QLatin1String("\\v");
    case u'\f':
        return QLatin1String("\\f");
    case u'\r':
        return QLatin1String("\\r");
    default:
        return QLatin1String();
    }
}

} // namespace

bool is_format_character(char32_t c)
{
    // The table below has 0x10000 entries, so larger characters must be answered here, before it
    // is indexed.
    if (c > 0xFFFF)
        return QChar::category(c) == QChar::Other_Format;
    // The toolkit's tables, read once for the first 65,536 characters: a
    // report that quotes Japanese text asks of every character.
    static const std::vector<bool> format = [] {
        std::vector<bool> in_category(0x10000);
        // The counter is wider than 16 bits because a char16_t would wrap to 0 after 0xFFFF and
        // the loop would never end.
        for (char32_t u = 0; u < 0x10000; ++u)
            in_category[u] = QChar::category(u) == QChar::Other_Format;
        return in_category;
    }();
    return format[c];
}

namespace {

// Whether on_one_line writes the character at `p` as an escape; `p` is
// before `end`, and a surrogate pair is asked of as one character.
bool escaped_at(const char16_t* p, const char16_t* end)
{
    const char16_t c = *p;
    // The length test comes before p[1] is read, as a high surrogate may be the last unit. One
    // without its partner is asked of by itself.
    if (QChar::isHighSurrogate(c) && end - p >= 2 && QChar::isLowSurrogate(p[1]))
        return escaped_on_one_line(QChar::surrogateToUcs4(c, p[1]));
    return escaped_on_one_line(c);
}

} // namespace

// Works in two passes: the first finds where escaping starts, the second copies from there. In
// "a", tab, "b" the first stops at index 1, so `out` begins as "a" and then takes the two
// characters of the tab's escape and "b".
QString on_one_line(QString text)
{
    // Most reports hold none of them: one look over the text, and the text as it is.
    const auto* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const auto* const end = begin + text.size();
    const char16_t* first = begin;
    // Printable ASCII is passed without a call. This relies on escaped_on_one_line being false
    // from 0x20 to 0x7E; were it true for one of them, a text with nothing else to escape would be
    // returned with it unescaped.
    while (first < end && ((*first >= 0x20 && *first < 0x7F) || !escaped_at(first, end)))
        ++first;
    if (first == end)
        return text;
    QString out = text.first(first - begin);
    out.reserve(text.size() + 8);
    for (const char16_t* at = first; at < end; ++at) {
        const char16_t c = *at;
        if (!escaped_at(at, end)) {
            out += QChar(c);
        } else if (QChar::isHighSurrogate(c)) {
            out += QStringLiteral("\\U%1").arg(uint(QChar::surrogateToUcs4(c, at[1])), 8, 16, QLatin1Char('0'));
            ++at;
        } else if (const QLatin1String escape = short_escape(c); !escape.isEmpty()) {
            out += escape;
        } else {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace velmora
