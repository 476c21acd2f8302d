#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

// The one pass over the scenario file at load: the bytes are checked to be
// strict UTF-8 and the place after each line break (LF, CR LF or a lone CR) is
// recorded.
namespace velmora::line_scan {

using offsets = std::vector<qsizetype>;

// Appends to `starts` the offset after each line break in data[from, size) and
// gives true when those bytes are strict UTF-8 and `from` starts a character;
// gives false at the first fault, with `starts` holding whatever was found.
// One character at a time (plain ASCII sixteen at a time): the reading that
// the fast pass must agree with.
bool find_line_starts_plain(const unsigned char* data, size_t from, size_t size, offsets& starts);

// The same over the whole of data[0, size), vectorised where the processor
// allows. On a fault `starts` is left in no particular state.
bool find_line_starts(const unsigned char* data, size_t size, offsets& starts);

// Whether find_line_starts uses the vector instructions on this processor.
bool vectorised();

} // namespace velmora::line_scan
