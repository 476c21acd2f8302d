#include "script/text_encoding.h"

#include <algorithm>

namespace velmora {

namespace {

// Lead bytes of the rows of JIS X 0208 that Japanese text is written in:
// symbols, kana and the two levels of kanji.
bool leads_japanese(unsigned char c) { return (c >= 0x81 && c <= 0x84) || (c >= 0x88 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA); }

// Lead bytes that Windows adds: NEC's special characters, and the NEC- and
// IBM-selected kanji. They read as Shift-JIS but tell nothing of it, as
// Latin-1 letters such as ü (0xFC) are among them.
bool leads_extension(unsigned char c) { return c == 0x87 || c == 0xED || c == 0xEE || (c >= 0xFA && c <= 0xFC); }

bool is_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

bool is_half_width_katakana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

bool reads_as_shift_jis(QByteArrayView bytes)
{
    qsizetype japanese = 0;
    qsizetype half_width = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
        } else if (is_half_width_katakana(c)) {
            ++half_width;
            ++p;
        } else if (leads_japanese(c) || leads_extension(c)) {
            if (end - p < 2 || !is_trail(p[1]))
                return false;
            japanese += leads_japanese(c);
            p += 2;
        } else {
            return false; // 0x80, 0x85, 0x86, 0xA0, unassigned or user-defined rows, 0xFD to 0xFF
        }
    }
    // Two at least: one could be a UTF-8 character cut off at the end.
    return japanese >= 2 && half_width <= japanese;
}

} // namespace

seeming_encoding seeming_encoding_of(QByteArrayView bytes, qsizetype first_fault)
{
    if (bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)))
        return seeming_encoding::unknown; // UTF-32's mark
    if (bytes.startsWith("\xFF\xFE"))
        return seeming_encoding::utf16_le;
    if (bytes.startsWith("\xFE\xFF"))
        return seeming_encoding::utf16_be;
    // A file in Shift-JIS fails as UTF-8 at its first Japanese character; one
    // with UTF-8 characters before its first fault is UTF-8 with a fault in it.
    const QByteArrayView before = bytes.first(std::clamp<qsizetype>(first_fault, 0, bytes.size()));
    if (std::any_of(before.begin(), before.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return seeming_encoding::unknown;
    return reads_as_shift_jis(bytes) ? seeming_encoding::shift_jis : seeming_encoding::unknown;
}

} // namespace velmora
