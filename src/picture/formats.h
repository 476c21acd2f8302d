#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QIODevice;

// What the reading of a picture file (picture_file.cpp) and the walk of each
// format (png_file.cpp, gif_file.cpp, netpbm_file.cpp) share. Every refusal is
// a step_failure whose report names the picture as the script does.
namespace velmora {

// Throws the report, a whole sentence that names the picture.
[[noreturn]] void refuse_picture(const QString& report);
[[noreturn]] void fail_too_large(const QString& name);
// Refuses a picture beyond the bounds, naming the bound that it passes.
void check_size(const QString& name, QSize size);

inline quint32 read32_be(const QByteArray& b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16)
        | (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

inline int read16_le(const QByteArray& b, qsizetype at) { return quint8(b[at]) | (quint8(b[at + 1]) << 8); }

// A picture's declared size and whether its file is whole, for the formats
// the toolkit decodes.
struct structure {
    QSize size;
    QString damage; // the report, empty when whole
};

// PNG, by a decoder that returns every fault to us and prints nothing. A bad
// checksum on a critical chunk refuses the picture; on an ancillary chunk (a
// comment, a colour profile) that chunk alone is left out, as other readers do.
// `input` holds the file from its start, `size` bytes.
QImage decode_png(QIODevice& input, qint64 size, const QString& name);

// Where the first picture of a GIF lies: on a canvas as large as its screen
// and the frame together, as browsers show it.
struct gif_layout {
    QSize canvas;
    QRect frame;
    bool interlaced = false;
    qsizetype descriptor = 0; // where the frame's image descriptor starts
};

// Refuses a GIF file whose first picture is cut short, or whose pixel data is
// garbled or gives other than the picture's pixels: the toolkit's reader
// shows what it could decode and leaves the rest black, without a word.
gif_layout check_gif(const QByteArray& bytes, const QString& name);

// The frame rows of an interlaced GIF in the order the file stores them:
// every eighth from row 0, every eighth from 4, every fourth from 2, every
// second from 1.
std::vector<int> interlaced_rows(int height);

// The file as the toolkit's reader must take it to read the frame whole and
// in place: the screen as large as the canvas (it cuts a frame to the screen),
// the frame not interlaced (it puts rows of frames 3 or 4 rows tall in the
// wrong places), so that shown_gif_frame puts the rows where they belong.
QByteArray gif_for_toolkit(const QByteArray& bytes, const gif_layout& layout);
// What the reader made of gif_for_toolkit's file, as it is shown: an
// interlaced frame's rows in place, and what the frame leaves of the canvas
// transparent, not in the file's background colour.
QImage shown_gif_frame(const QImage& decoded, const gif_layout& layout);

// The pixel data of a GIF picture: its LZW code size, then its data blocks,
// each a length byte and that many bytes, up to a block of length zero.
// `data` starts at the code size and holds the blocks whole.
//
// Gives the report on what is wrong with the data, naming the picture `name`,
// or an empty string when the data is sound: a code size of 2 to 8, no code
// before it is in the table, and exactly `pixels` pixels up to the
// end-of-information code or the end of the blocks. Bits after the last whole
// code, and those that fill out the last byte after the last pixel, are
// padding. The codes are walked and the pixels counted, never made.
QString gif_pixel_data_fault(QByteArrayView data, qint64 pixels, const QString& name);

// Refuses a PPM or PGM file whose header is cut short or that holds a sample
// over the largest value its header gives. The header is read as netpbm's
// tools read it; gives the file as the toolkit's reader must take it to read
// the same (see netpbm_file.cpp).
QByteArray check_netpbm(const QByteArray& bytes, const QString& name);

} // namespace velmora
