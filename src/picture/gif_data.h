#pragma once

#include <QByteArrayView>
#include <QString>

namespace velmora {

// The pixel data of a GIF picture: its LZW code size, then its data blocks,
// each a length byte and that many bytes, up to a block of length zero.
// `data` starts at the code size and holds the blocks whole.
//
// Gives what is wrong with the data, as the words inside a report's brackets,
// or an empty string when the data is sound: a code size of 2 to 8, no code
// before it is in the table, and exactly `pixels` pixels up to the
// end-of-information code or the end of the blocks. The codes are walked and
// the pixels counted, never made.
QString gif_pixel_data_fault(QByteArrayView data, qint64 pixels);

} // namespace velmora
