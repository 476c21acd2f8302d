#include "picture/gif_data.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

QString garbled(int code) { return QStringLiteral("its pixel data is garbled: code %1 comes before it is defined").arg(code); }

} // namespace

QString gif_pixel_data_fault(QByteArrayView data, qint64 pixels)
{
    const int code_size = data.isEmpty() ? 0 : quint8(data[0]);
    // Two codes more than the colours (clear and end) need one bit more; a
    // code size below 2 leaves no room for them, and past 8 no palette reaches.
    if (code_size < 2 || code_size > 8)
        return QStringLiteral("its LZW code size is %1; GIF allows 2 to 8").arg(code_size);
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
    for (quint64 at = 0; at + quint64(size) <= bit_count;) {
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
                return garbled(code);
        }
        count += length;
        if (count > pixels)
            return QStringLiteral("its pixel data holds more than its %1 pixels").arg(pixels);
        if (previous >= 0 && next < table_size) {
            lengths[size_t(next)] = lengths[size_t(previous)] + 1;
            ++next;
            if (next == 1 << size && size < largest_code_size)
                ++size;
        }
        previous = code;
    }
    if (count < pixels)
        return QStringLiteral("its pixel data stops after %1 of its %2 pixels").arg(count).arg(pixels);
    return {};
}

} // namespace velmora
