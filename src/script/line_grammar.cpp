#include "script/line_grammar.h"
#include "script/utf8.h"

#include <QChar>
#include <QStringDecoder>

namespace velmora {

namespace {

using utf8::is_continuation;

// The code point that starts at s[i] and its length in bytes. A malformed
// sequence counts as one byte that is no character of the grammar.
char32_t decode_at(std::string_view s, size_t i, int* length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const char32_t c = utf8::decode(p + i, p + s.size(), length);
    if (*length == 0) {
        *length = 1;
        return 0xFFFD;
    }
    return c;
}

// Length of the white space character at the start of s, or 0.
int white_space_at_start(std::string_view s)
{
    int length = 0;
    return !s.empty() && is_white_space(decode_at(s, 0, &length)) ? length : 0;
}

// Length of the white space character at the end of s, or 0.
int white_space_at_end(std::string_view s)
{
    size_t start = s.size();
    while (start > 0 && s.size() - start < 4) {
        --start;
        if (!is_continuation(static_cast<unsigned char>(s[start])))
            break;
    }
    if (start == s.size())
        return 0;
    int length = 0;
    const char32_t c = decode_at(s, start, &length);
    return start + size_t(length) == s.size() && is_white_space(c) ? length : 0;
}

constexpr std::string_view escape = "\\n";

std::string_view trim(std::string_view s, bool escapes_are_breaks)
{
    for (;;) {
        if (escapes_are_breaks && s.starts_with(escape)) {
            s.remove_prefix(escape.size());
        } else if (const int n = white_space_at_start(s)) {
            s.remove_prefix(size_t(n));
        } else {
            break;
        }
    }
    for (;;) {
        // "\n" cannot overlap itself, so an "n" after a backslash at the end is always an escape.
        if (escapes_are_breaks && s.ends_with(escape)) {
            s.remove_suffix(escape.size());
        } else if (const int n = white_space_at_end(s)) {
            s.remove_suffix(size_t(n));
        } else {
            break;
        }
    }
    return s;
}

QStringView trim_text(QStringView s)
{
    while (!s.isEmpty() && is_white_space(s.front().unicode()))
        s = s.sliced(1);
    while (!s.isEmpty() && is_white_space(s.back().unicode()))
        s.chop(1);
    return s;
}

} // namespace

std::string_view trim_raw(std::string_view entry) { return trim(entry, false); }

std::string_view normalise(std::string_view entry) { return trim(entry, true); }

bool has_escape(std::string_view text) { return text.find(escape) != std::string_view::npos; }

namespace {

// The toolkit's decoder, with its replacement characters for bytes that are not
// UTF-8. QString::fromUtf8 drops a byte-order mark at the start; here it is a
// character like any other.
QString decode_text_with_replacements(std::string_view text)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString result = utf8.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (has_escape(text))
        result.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return result;
}

} // namespace

QString decode_text(std::string_view text)
{
    // One pass that decodes and replaces the escapes together: a step may show a
    // line of millions of characters within one frame. No sequence gives more
    // UTF-16 units than it has bytes, so the result fits in text.size() units.
    QString result(qsizetype(text.size()), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == '\\' && end - p >= 2 && p[1] == 'n') {
                *out++ = u'\n';
                p += 2;
            } else {
                *out++ = char16_t(c);
                ++p;
            }
            continue;
        }
        int length = 0;
        const char32_t code_point = utf8::decode(p, end, &length);
        if (length == 0)
            return decode_text_with_replacements(text);
        if (code_point >= 0x10000) {
            *out++ = QChar::highSurrogate(code_point);
            *out++ = QChar::lowSurrogate(code_point);
        } else {
            *out++ = char16_t(code_point);
        }
        p += length;
    }
    result.truncate(out - begin);
    return result;
}

std::optional<std::string_view> label_name(std::string_view entry)
{
    // Cheap refusal first: most lines do not start with '#'.
    const std::string_view form = trim_raw(entry);
    constexpr std::string_view mark = "## ";
    if (!form.starts_with(mark))
        return std::nullopt;
    return form.substr(mark.size());
}

line_kind kind_of(std::string_view normalised)
{
    if (normalised.empty())
        return line_kind::empty;
    return normalised.front() == '#' ? line_kind::command : line_kind::text;
}

fields split_fields(std::string_view normalised)
{
    fields result;
    size_t start = 0;
    for (;;) {
        const size_t space = normalised.find(' ', start);
        result.at[size_t(result.count++)] = normalised.substr(start, space == std::string_view::npos
                                                                         ? std::string_view::npos
                                                                         : space - start);
        if (space == std::string_view::npos || result.count == fields::max)
            break;
        start = space + 1;
    }
    return result;
}

std::optional<qint64> parse_choice_number(QStringView text)
{
    constexpr qint64 bound = 1'000'000'000'000'000;
    QStringView s = trim_text(text);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.sliced(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            return std::nullopt;
        value = std::min(bound, value * 10 + QChar::digitValue(c));
    }
    return negative ? -value : value;
}

} // namespace velmora
