#include "picture/formats.h"
#include "script/language.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

// GIF: the file's blocks up to its first picture, and that picture's LZW codes
// walked to count its pixels.
namespace velmora {

namespace {

constexpr int largest_code_size = 12;
constexpr int table_size = 1 << largest_code_size;

// The bytes of the data blocks one after the other, and eight zero bytes after
// them, so that a code is read with one load of eight bytes.
std::vector<unsigned char> joined_blocks(QByteArrayView data)
{
    std::vector<unsigned char> joined;
    joined.reserve(size_t(data.size()) + 8);
    qsizetype at = 1;
    while (at < data.size()) {
        const qsizetype block = quint8(data[at++]);
        if (block == 0)
            break;
        const qsizetype n = std::min(block, data.size() - at);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + at;
        joined.insert(joined.end(), bytes, bytes + n);
        at += n;
    }
    joined.insert(joined.end(), 8, 0);
    return joined;
}

QString garbled(int code, const QString& name)
{
    return translate("picture file", "picture \"%1\" is a damaged GIF file (its pixel data is garbled: code %2 comes before it is defined)")
        .arg(name, QString::number(code));
}

// The first picture of a GIF file, as far as its structure tells.
struct gif_frame {
    structure shape;          // the size of screen and frame together
    gif_layout layout = {};
    qsizetype pixel_data = 0; // where its LZW code size lies
    qint64 pixels = 0;        // what its pixel data must give
};

// GIF: header, screen, palette, extensions, then the first image complete to its
// last data block. Later frames are never shown and are not looked at.
gif_frame first_gif_frame(const QByteArray& b, const QString& name)
{
    const QString truncated = translate("picture file", "picture \"%1\" is a truncated GIF file").arg(name);
    if (b.size() < 13)
        return {{{}, truncated}};
    gif_frame frame{{QSize(read16_le(b, 6), read16_le(b, 8)), {}}};
    QSize& size = frame.shape.size;
    qsizetype at = 13;
    if (quint8(b[10]) & 0x80)
        at += 3 * (qsizetype(2) << (quint8(b[10]) & 7));
    auto skip_blocks = [&]() -> bool {
        for (;;) {
            if (at >= b.size())
                return false;
            const int n = quint8(b[at++]);
            if (n == 0)
                return true;
            at += n;
        }
    };
    for (;;) {
        if (at >= b.size())
            return {{size, truncated}};
        const quint8 kind = quint8(b[at]);
        if (kind == 0x21) { // extension: label, then data blocks
            at += 2;
            if (!skip_blocks())
                return {{size, truncated}};
        } else if (kind == 0x2C) {
            if (at + 10 > b.size())
                return {{size, truncated}};
            const int width = read16_le(b, at + 5);
            const int height = read16_le(b, at + 7);
            // A frame may reach past the screen; the picture is then as large
            // as both, so that the frame shows whole, offset included.
            const QRect placed(read16_le(b, at + 1), read16_le(b, at + 3), width, height);
            size = size.expandedTo(QSize(placed.left() + width, placed.top() + height));
            frame.pixels = qint64(width) * height;
            const quint8 flags = quint8(b[at + 9]);
            frame.layout = {size, placed, (flags & 0x40) != 0, at};
            at += 10;
            if (flags & 0x80)
                at += 3 * (qsizetype(2) << (flags & 7));
            frame.pixel_data = at;
            ++at; // LZW code size
            if (!skip_blocks())
                return {{size, truncated}};
            return frame;
        } else {
            return {{size, translate("picture file", "picture \"%1\" is a damaged GIF file (it holds no picture)").arg(name)}};
        }
    }
}

} // namespace

QString gif_pixel_data_fault(QByteArrayView data, qint64 pixels, const QString& name)
{
    const int code_size = data.isEmpty() ? 0 : quint8(data[0]);
    // Two codes more than the colours (clear and end) need one bit more; a
    // code size below 2 leaves no room for them, and past 8 no palette reaches.
    if (code_size < 2 || code_size > 8)
        return translate("picture file", "picture \"%1\" is a damaged GIF file (its LZW code size is %2; GIF allows 2 to 8)")
            .arg(name, QString::number(code_size));
    const std::vector<unsigned char> joined = joined_blocks(data);
    const quint64 bit_count = quint64(joined.size() - 8) * 8;

    // An LZW decoder less its strings: the length of each code's string is all
    // that the count of pixels needs. The state is held in locals, which the
    // stores into the table cannot alias.
    const int clear = 1 << code_size;
    const int end = clear + 1;
    std::array<quint32, table_size> lengths;
    std::fill_n(lengths.begin(), clear, 1);
    int size = code_size + 1;
    int next = clear + 2;
    int previous = -1;
    qint64 count = 0;
    // A trailing part of a code is padding. So are the bits that fill out the
    // last byte once the pixels are all given: they may hold a whole narrow
    // code (zeros, as encoders pad), which no reader takes for a pixel.
    for (quint64 at = 0; at + quint64(size) <= bit_count && !(count == pixels && bit_count - at < 8);) {
        quint64 word;
        std::memcpy(&word, joined.data() + at / 8, sizeof word);
        const int code = int(qFromLittleEndian(word) >> (at % 8)) & ((1 << size) - 1);
        at += quint64(size);
        quint32 length = 1;
        if (code >= clear) {
            if (code == clear) {
                size = code_size + 1;
                next = clear + 2;
                previous = -1;
                continue;
            }
            if (code == end)
                break;
            if (code < next)
                length = lengths[size_t(code)];
            else if (code == next && previous >= 0)
                length = lengths[size_t(previous)] + 1; // the string just made, ending as it began
            else
                return garbled(code, name);
        }
        count += length;
        if (count > pixels)
            return translate("picture file", "picture \"%1\" is a damaged GIF file (its pixel data holds more than its %2 pixels)")
                .arg(name, QString::number(pixels));
        if (previous >= 0 && next < table_size) {
            lengths[size_t(next)] = lengths[size_t(previous)] + 1;
            ++next;
            if (next == 1 << size && size < largest_code_size)
                ++size;
        }
        previous = code;
    }
    if (count < pixels)
        return translate("picture file", "picture \"%1\" is a damaged GIF file (its pixel data stops after %2 of its %3 pixels)")
            .arg(name, QString::number(count), QString::number(pixels));
    return {};
}

gif_layout check_gif(const QByteArray& bytes, const QString& name)
{
    const gif_frame frame = first_gif_frame(bytes, name);
    check_size(name, frame.shape.size);
    if (!frame.shape.damage.isEmpty())
        refuse_picture(frame.shape.damage);
    const QString fault = gif_pixel_data_fault(QByteArrayView(bytes).sliced(frame.pixel_data), frame.pixels, name);
    if (!fault.isEmpty())
        refuse_picture(fault);
    return frame.layout;
}

std::vector<int> interlaced_rows(int height)
{
    std::vector<int> rows;
    rows.reserve(size_t(std::max(height, 0)));
    constexpr std::array<std::pair<int, int>, 4> passes{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [first, step] : passes) {
        for (int y = first; y < height; y += step)
            rows.push_back(y);
    }
    return rows;
}

QByteArray gif_for_toolkit(const QByteArray& bytes, const gif_layout& layout)
{
    QByteArray out = bytes;
    const auto put16 = [&out](qsizetype at, int value) {
        out[at] = char(value & 0xFF);
        out[at + 1] = char((value >> 8) & 0xFF);
    };
    put16(6, layout.canvas.width());
    put16(8, layout.canvas.height());
    out[layout.descriptor + 9] = char(quint8(out[layout.descriptor + 9]) & ~0x40);
    return out;
}

QImage shown_gif_frame(const QImage& decoded, const gif_layout& layout)
{
    const QRect canvas(QPoint(0, 0), layout.canvas);
    const bool covered = layout.frame == canvas;
    if ((covered && !layout.interlaced) || decoded.size() != layout.canvas)
        return decoded;
    // Rows are copied as they are: both pictures hold pixels of one format,
    // opaque ones kept so where nothing is left uncovered.
    const QImage::Format format =
        covered && decoded.format() == QImage::Format_RGB32 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
    const QImage from = decoded.convertToFormat(format);
    QImage shown(layout.canvas, format);
    if (shown.isNull() || from.isNull())
        return decoded;
    if (!covered)
        shown.fill(Qt::transparent);
    const std::vector<int> rows = layout.interlaced ? interlaced_rows(layout.frame.height()) : std::vector<int>();
    const size_t row_bytes = size_t(layout.frame.width()) * 4;
    const int left = layout.frame.left();
    const int top = layout.frame.top();
    for (int i = 0; i < layout.frame.height(); ++i) {
        const int y = top + (layout.interlaced ? rows[size_t(i)] : i);
        std::memcpy(shown.scanLine(y) + size_t(left) * 4, from.constScanLine(top + i) + size_t(left) * 4, row_bytes);
    }
    return shown;
}

} // namespace velmora
