#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

// Writes pictures in the formats the player reads, for the demo, the test
// fixtures and the fuzzing corpus. The toolkit has no GIF writer, so GIF is
// written here: one palette of at most 255 colours (more are reduced to a
// colour cube), fully transparent pixels as the transparent colour.
namespace picture_writer {

QByteArray png(const QImage& image);
QByteArray gif(const QImage& image);
// An animated GIF, one frame per image, all of the first image's size.
QByteArray gif(const std::vector<QImage>& frames);

// How an LZW encoder whose code table is full goes on: with a clear code, or
// with the full table, adding to it no more.
enum class full_table { clear, keep };

// GIF pixel data for colour indices below 2^code_size, as an encoder that
// fills its code table writes it: a clear code first, codes that grow to 12
// bits, strings that repeat ("aaa" in a run of one colour uses a code in the
// same step that makes it), the end code last when `with_end`. The codes are
// packed, and the last byte filled out with zeros; the code size byte and the
// data blocks are indexed_gif's.
QByteArray lzw_codes(const std::vector<int>& indices, int code_size, full_table when_full = full_table::clear,
                     bool with_end = true);

// A GIF of one picture with `palette` as its colours (2 to 256, a power of
// two) and `codes` as its pixel data under the LZW code size `code_size`.
QByteArray indexed_gif(int width, int height, const std::vector<QRgb>& palette, int code_size,
                       const QByteArray& codes);

// Codes packed as GIF packs them, least significant bit first.
class lzw_packer {
public:
    void put(int code, int size);
    // The codes so far, the last byte filled out with zeros.
    QByteArray bytes() const;

private:
    QByteArray bytes_;
    quint32 bits_ = 0;
    int count_ = 0;
};

// P6, or P3 when `plain`.
QByteArray ppm(const QImage& image, bool plain = false);
// P5, or P2 when `plain`; from the grey value of each pixel.
QByteArray pgm(const QImage& image, bool plain = false);

bool save(const QByteArray& bytes, const QString& path);

} // namespace picture_writer
