#pragma once

#include <QtGlobal>

namespace velmora::utf8 {

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 sequence at p and its length in
// bytes; length 0 when the bytes are not one. Overlong forms, surrogates and
// code points past U+10FFFF are not well-formed.
inline char32_t decode(const unsigned char* p, const unsigned char* end, int* length)
{
    const unsigned char c = p[0];
    const qptrdiff left = end - p;
    *length = 0;
    if (c < 0x80) {
        *length = 1;
        return c;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || !is_continuation(p[1]))
            return 0;
        *length = 2;
        return char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        if (left < 3 || p[1] < lo || p[1] > hi || !is_continuation(p[2]))
            return 0;
        *length = 3;
        return char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || p[1] < lo || p[1] > hi || !is_continuation(p[2]) || !is_continuation(p[3]))
            return 0;
        *length = 4;
        return char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
            | (p[3] & 0x3F);
    }
    return 0;
}

} // namespace velmora::utf8
