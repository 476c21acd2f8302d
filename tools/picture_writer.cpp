/*
 * Builds picture files as byte arrays in memory, which save() can then put on disk. The gif()
 * functions first collect one palette over all frames, then turn each pixel into an index by the
 * same rule that built the palette, and pack the indices with lzw_literals(). lzw_codes() and
 * indexed_gif() are a second route, where the caller supplies the indices and the palette. Both
 * routes share lzw_packer and the descriptor and block writers. PNG goes through Qt's own writer,
 * and netpbm() serves both ppm() and pgm().
 */
#include "picture_writer.h"

#include <QBuffer>
#include <QFile>
#include <QHash>

#include <algorithm>

namespace picture_writer {

namespace {

void put16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

constexpr int transparent_index = 255;

// Rounds each channel to the nearest of six levels, 0 to 255 in steps of 51: 100 gives 627 / 255 =
// 2, so 102. That leaves at most 6 * 6 * 6 = 216 colours, which fit below transparent_index.
QRgb cube_colour(QRgb c)
{
    auto level = [](int v) { return (v * 5 + 127) / 255 * 51; };
    return qRgb(level(qRed(c)), level(qGreen(c)), level(qBlue(c)));
}

// `reduced` tells gif() which key to look up in `index`, exact or cube colour. The padding entries
// in `colours` have no key there.
struct palette {
    std::vector<QRgb> colours;
    QHash<QRgb, int> index;
    bool reduced = false;
};

palette palette_for(const std::vector<QImage>& frames)
{
    palette p;
    // The first pass keeps exact colours. If a 256th distinct one turns up, the second pass starts
    // over with cube colours, which cannot fill the palette.
    for (int pass = 0; pass < 2; ++pass) {
        p.colours.clear();
        p.index.clear();
        p.reduced = pass == 1;
        bool full = false;
        for (const QImage& frame : frames) {
            const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < argb.height() && !full; ++y) {
                for (int x = 0; x < argb.width(); ++x) {
                    const QRgb c = argb.pixel(x, y);
                    // gif() must use this same limit, or it would look up colours that were not
                    // collected here.
                    if (qAlpha(c) < 128)
                        continue;
                    // Forcing alpha to opaque lets pixels that differ only in alpha share one
                    // entry.
                    const QRgb key = p.reduced ? cube_colour(c) : (c | 0xFF000000);
                    if (p.index.contains(key))
                        continue;
                    // Colours take indices 0 to 254, so 255 stays free for transparent pixels.
                    if (p.colours.size() == transparent_index) {
                        full = true;
                        break;
                    }
                    p.index.insert(key, int(p.colours.size()));
                    p.colours.push_back(key);
                }
            }
        }
        if (!full)
            break;
    }
    // The header in gif() announces 256 colours, so the table must have exactly that many entries.
    p.colours.resize(256, qRgb(0, 0, 0));
    return p;
}

// LZW data that never grows past 9-bit codes: literals only, with a clear code
// before the dictionary would need a wider code.
QByteArray lzw_literals(const std::vector<unsigned char>& indices)
{
    constexpr int clear = 256;
    constexpr int end = 257;
    lzw_packer packed;
    int since_clear = 0;
    packed.put(clear, 9);
    for (unsigned char index : indices) {
        // A reader adds one entry for each code after the first, so 250 literals bring it from 258
        // to 506. It would move to 10-bit codes at 512.
        if (since_clear == 250) {
            packed.put(clear, 9);
            since_clear = 0;
        }
        packed.put(index, 9);
        ++since_clear;
    }
    packed.put(end, 9);
    return packed.bytes();
}

// An image descriptor at the top left of the screen, without a local palette,
// not interlaced.
void append_image_descriptor(QByteArray& out, int width, int height)
{
    out.append(char(0x2C));
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.append(char(0));
}

// Pixel data: the LZW code size, the packed codes in blocks of up to 255
// bytes, and the empty block that ends them.
void append_pixel_data(QByteArray& out, int code_size, const QByteArray& codes)
{
    out.append(char(code_size));
    // The length byte holds at most 255, and a length of 0 would end the data early.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, codes.size() - at);
        out.append(char(n));
        out.append(codes.mid(at, n));
    }
    out.append(char(0));
}

QByteArray netpbm(const QImage& image, bool colour, bool plain)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const char* magic = colour ? (plain ? "P3" : "P6") : (plain ? "P2" : "P5");
    QByteArray out = QByteArray(magic) + '\n' + QByteArray::number(rgb.width()) + ' '
        + QByteArray::number(rgb.height()) + "\n255\n";
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            const int samples[3] = {qRed(c), qGreen(c), qBlue(c)};
            const int count = colour ? 3 : 1;
            for (int k = 0; k < count; ++k) {
                const int value = colour ? samples[k] : qGray(c);
                if (plain) {
                    out += QByteArray::number(value);
                    // Plain output puts one image row on each text line.
                    out += (x + 1 == rgb.width() && k + 1 == count) ? '\n' : ' ';
                } else {
                    out.append(char(value));
                }
            }
        }
    }
    return out;
}

} // namespace

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray gif(const QImage& image) { return gif(std::vector<QImage>{image}); }

// Needs at least one frame, and none smaller than the first, whose size is used to read them all.
QByteArray gif(const std::vector<QImage>& frames)
{
    const palette p = palette_for(frames);
    const int width = frames.front().width();
    const int height = frames.front().height();
    QByteArray out("GIF89a");
    put16(out, width);
    put16(out, height);
    out.append(char(0xF7)); // global palette of 256 colours
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : p.colours) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Looping extension; the count of 0 after it means repeat without end.
    if (frames.size() > 1) {
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        put16(out, 0);
        out.append(char(0));
    }
    for (const QImage& frame : frames) {
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        out.append("\x21\xF9\x04", 3);
        // Without restoring the background, the previous frame would show through transparent
        // pixels.
        out.append(char(0x09)); // restore to background, transparent colour given
        // The delay is in hundredths of a second, so each frame stays for half a second.
        put16(out, 50);
        out.append(char(transparent_index));
        out.append(char(0));
        append_image_descriptor(out, width, height);
        std::vector<unsigned char> indices;
        indices.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb c = argb.pixel(x, y);
                if (qAlpha(c) < 128)
                    indices.push_back(transparent_index);
                else
                    indices.push_back(
                        (unsigned char)p.index.value(p.reduced ? cube_colour(c) : (c | 0xFF000000)));
            }
        }
        append_pixel_data(out, 8, lzw_literals(indices));
    }
    out.append(char(0x3B));
    return out;
}

// Fewer than 8 bits are left over between calls, and the new code goes above them. Code 256 in 9
// bits writes byte 0 and keeps a 1; code 5 then makes 5 << 1 | 1 = 11, the next byte. A code must
// be below 2^size, or it would spoil the following one.
void lzw_packer::put(int code, int size)
{
    bits_ |= quint32(code) << count_;
    count_ += size;
    while (count_ >= 8) {
        bytes_.append(char(bits_ & 0xFF));
        bits_ >>= 8;
        count_ -= 8;
    }
}

// Leaves the pending bits in place, so more codes can still be put afterwards.
QByteArray lzw_packer::bytes() const { return count_ > 0 ? bytes_ + char(bits_ & 0xFF) : bytes_; }

// Needs at least one index. Example: 0, 0, 0 with code size 2 gives clear 4, then 0 (which makes
// entry 6), then 6, then end 5, each in 3 bits.
QByteArray lzw_codes(const std::vector<int>& indices, int code_size, full_table when_full, bool with_end)
{
    const int clear = 1 << code_size;
    lzw_packer out;
    QHash<qint64, int> table;
    int next = 0;
    int size = 0;
    const auto reset = [&] {
        table.clear();
        next = clear + 2;
        size = code_size + 1;
    };
    reset();
    out.put(clear, size);
    int prefix = indices.front();
    for (size_t i = 1; i < indices.size(); ++i) {
        // The index takes the low 8 bits of the key, so indices must be below 256 for keys to be
        // unique.
        const qint64 key = qint64(prefix) << 8 | indices[i];
        if (const auto found = table.constFind(key); found != table.constEnd()) {
            prefix = *found;
            continue;
        }
        out.put(prefix, size);
        if (next < 4096) {
            table.insert(key, next++);
            // The reader's table is one entry behind: it widens its codes when
            // its next entry no longer fits.
            if (next - 1 == 1 << size && size < 12)
                ++size;
        } else if (when_full == full_table::clear) {
            // The clear code has to go out at the old width, before reset() narrows the codes.
            out.put(clear, size);
            reset();
        }
        prefix = indices[i];
    }
    out.put(prefix, size);
    if (with_end)
        out.put(clear + 1, size);
    return out.bytes();
}

QByteArray indexed_gif(int width, int height, const std::vector<QRgb>& palette, int code_size, const QByteArray& codes)
{
    // The header stores the table size as bits - 1, so the table is always a power of two. Five
    // colours give 3 bits and 8 entries, the last three black.
    int bits = 1;
    while ((1 << bits) < int(palette.size()))
        ++bits;
    QByteArray out("GIF89a");
    put16(out, width);
    put16(out, height);
    out.append(char(0x80 | (bits - 1)));
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 1 << bits; ++i) {
        const QRgb c = i < int(palette.size()) ? palette[size_t(i)] : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    append_image_descriptor(out, width, height);
    append_pixel_data(out, code_size, codes);
    out.append(char(0x3B));
    return out;
}

QByteArray ppm(const QImage& image, bool plain) { return netpbm(image, true, plain); }

QByteArray pgm(const QImage& image, bool plain) { return netpbm(image, false, plain); }

// Replaces an existing file. False if it cannot be opened or takes fewer bytes than given.
bool save(const QByteArray& bytes, const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace picture_writer
