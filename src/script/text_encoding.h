#pragma once

#include <QByteArrayView>

// What a scenario file that is not UTF-8 seems to be saved in, so that a
// report can tell the author which setting of the editor to change.
namespace velmora {

enum class seeming_encoding { unknown, utf16_le, utf16_be, shift_jis };

// The encoding of `bytes`, which are not UTF-8 from byte `first_fault` on:
// UTF-16 by its byte-order mark; Shift-JIS (Windows' code page 932) when
// everything before that byte is ASCII, every byte reads as Shift-JIS, and
// two or more Japanese characters of two bytes are among them, no fewer than
// the half-width katakana (which text in other encodings of two bytes reads as).
// Otherwise unknown.
seeming_encoding seeming_encoding_of(QByteArrayView bytes, qsizetype first_fault);

} // namespace velmora
