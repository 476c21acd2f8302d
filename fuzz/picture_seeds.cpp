// Writes the seed inputs of picture_fuzzer into a folder:
//   picture_seeds fuzz/corpus/picture_fuzzer
// Each seed is the control byte (see picture_fuzzer.cpp) and a small picture
// drawn here, in every format and kind that Velmora reads, and a few at the
// size bounds.

#include "picture_writer.h"

#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdio>
#include <vector>

namespace {

// Red and green grow with the column and row, so a width up to 11 and a height up to 9 keep them
// within the 0 to 255 that QColor takes; the 9 by 7 pictures made below reach 200 and 180. With
// alpha set, opacity climbs by 40 a column and wraps at 256: column 0 is fully transparent, column
// 6 has 240 and column 7 has 24.
QImage gradient(int width, int height, bool alpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 25, y * 30, 100, alpha ? (x * 40) % 256 : 255));
    return image;
}

// Sets a GIF's screen size, which its reader takes as the picture's size.
QByteArray with_gif_size(QByteArray gif, int width, int height)
{
    // The two sizes are 16-bit with the low byte first, so 8300 (0x206C) is stored as 6C 20. The
    // array must already hold at least ten bytes.
    gif[6] = char(width & 0xFF);
    gif[7] = char(width >> 8);
    gif[8] = char(height & 0xFF);
    gif[9] = char(height >> 8);
    return gif;
}

// Sets a PNG's width and height; the fuzz target mends the header's checksum.
QByteArray with_png_size(QByteArray png, quint32 width, quint32 height)
{
    // The width starts at byte 16, after the 8-byte signature and the header chunk's length and
    // type, and the height follows at 20. Both are stored high byte first: 16385 becomes 00 00 40
    // 01.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xFF);
    }
    return png;
}

// A GIF of colour indices in runs, compressed with codes of the given LZW code
// size (narrower than a byte in a small picture), with or without the end code.
QByteArray compressed_gif(int width, int height, int code_size, bool with_end)
{
    std::vector<QRgb> palette;
    std::vector<int> indices;
    for (int i = 0; i < 1 << code_size; ++i)
        palette.push_back(qRgb(i * 40 % 256, 255 - i * 20 % 256, 90));
    for (int i = 0; i < width * height; ++i)
        indices.push_back(i / 3 % (1 << code_size));
    return picture_writer::indexed_gif(width, height, palette, code_size,
                                       picture_writer::lzw_codes(indices, code_size,
                                                                 picture_writer::full_table::clear, with_end));
}

// An indexed_gif (its frame right after the global palette) with the frame
// moved to (left, top) and stored interlaced when asked: a frame that
// reaches past its screen, or leaves part of it uncovered, and rows in the
// four passes' order.
QByteArray placed_gif(QByteArray gif, int left, int top, bool interlaced)
{
    const qsizetype frame = 13 + 3 * (qsizetype(2) << (quint8(gif[10]) & 7));
    gif[frame + 1] = char(left & 0xFF);
    gif[frame + 2] = char(left >> 8);
    gif[frame + 3] = char(top & 0xFF);
    gif[frame + 4] = char(top >> 8);
    if (interlaced)
        gif[frame + 9] = char(gif[frame + 9] | 0x40);
    return gif;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_seeds FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    const QImage opaque = gradient(9, 7, false);
    const QImage translucent = gradient(9, 7, true);
    QImage sixteen_bit = opaque.convertToFormat(QImage::Format_RGBA64);
    QImage palette = opaque.convertToFormat(QImage::Format_Indexed8);
    QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    QImage grey16 = opaque.convertToFormat(QImage::Format_Grayscale16);
    QImage mono = opaque.convertToFormat(QImage::Format_Mono);

    const QByteArray mend("\x01", 1);
    const QByteArray as_is("\x00", 1);
    const QByteArray cut_half(1, char(2 | (32 << 2)));
    const QByteArray png = picture_writer::png(opaque);
    const QByteArray gif = picture_writer::gif(translucent);
    const struct {
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"rgb.png", mend + picture_writer::png(opaque.convertToFormat(QImage::Format_RGB32))},
        {"rgba.png", mend + picture_writer::png(translucent)},
        {"rgba16.png", mend + picture_writer::png(sixteen_bit)},
        {"palette.png", mend + picture_writer::png(palette)},
        {"grey.png", mend + picture_writer::png(grey)},
        {"grey16.png", mend + picture_writer::png(grey16)},
        {"mono.png", mend + picture_writer::png(mono)},
        {"cut.png", cut_half + png},
        {"unmended.png", as_is + png},
        {"wide.png", mend + with_png_size(png, 16385, 1)},
        {"many_pixels.png", mend + with_png_size(png, 8300, 8300)},
        {"still.gif", as_is + gif},
        {"animated.gif", as_is + picture_writer::gif({opaque, translucent})},
        {"cut.gif", cut_half + gif},
        {"many_pixels.gif", as_is + with_gif_size(gif, 8300, 8300)},
        {"compressed.gif", as_is + compressed_gif(20, 20, 4, true)},
        {"small_without_end.gif", as_is + compressed_gif(5, 1, 2, false)},
        {"interlaced.gif", as_is + placed_gif(compressed_gif(6, 4, 2, true), 0, 0, true)},
        {"frame_past_screen.gif", as_is + placed_gif(with_gif_size(compressed_gif(6, 4, 2, true), 5, 3), 2, 1, false)},
        {"comment_among_samples.pgm", as_is + QByteArray("P2\n3 1\n15\n3 #made by hand\r4 5\n")},
        {"raw.ppm", as_is + picture_writer::ppm(opaque)},
        {"comment_after_maxval.pgm", as_is + QByteArray("P5\n3 2\n15#made by hand\n\x01\x02\x03\x0d\x0e\x0f")},
        {"comment_after_magic.ppm", as_is + QByteArray("P6#made by hand\n1 2\n255\n\x01\x02\x03\x04\x05\x06")},
        {"plain.ppm", cut_half + picture_writer::ppm(opaque, true)},
        {"raw.pgm", as_is + picture_writer::pgm(opaque)},
        {"plain.pgm", as_is + picture_writer::pgm(opaque, true)},
        {"wide.ppm", as_is + QByteArray("P6\n16385 1\n255\n") + QByteArray(48, '\x40')},
        {"many_pixels.pgm", as_is + QByteArray("P5\n8300 8300\n255\n") + QByteArray(48, '\x40')},
        {"text.txt", as_is + QByteArray("#back bg.png\n")},
    };
    for (const auto& seed : seeds) {
        if (!picture_writer::save(seed.bytes, folder.filePath(QString::fromLatin1(seed.name)))) {
            std::fprintf(stderr, "cannot write %s\n", seed.name);
            return 1;
        }
    }
    return 0;
}
