#include "stage/gif_data.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

constexpr int largest_code_size = 12;
constexpr int table_size = 1 << largest_code_size;

// The LZW decoder's state, less the strings: each code's length is all that
// the count of pixels needs.
class lzw_counter {
public:
    explicit lzw_counter(int code_size) : clear_(1 << code_size), first_size_(code_size + 1)
    {
        lengths_.fill(1);
        reset();
    }

    int code_size() const { return size_; }
    qint64 pixels() const { return pixels_; }
    bool ended() const { return ended_; }

    // Takes one code; false when it is garbage (not yet in the table).
    bool take(int code)
    {
        if (code == clear_) {
            reset();
            return true;
        }
        if (code == clear_ + 1) {
            ended_ = true;
            return true;
        }
        quint32 length;
        if (code < next_)
            length = lengths_[size_t(code)];
        else if (code == next_ && previous_ >= 0)
            length = lengths_[size_t(previous_)] + 1; // the string just made, ending as it began
        else
            return false;
        pixels_ += length;
        if (previous_ >= 0 && next_ < table_size) {
            lengths_[size_t(next_)] = lengths_[size_t(previous_)] + 1;
            ++next_;
            if (next_ == 1 << size_ && size_ < largest_code_size)
                ++size_;
        }
        previous_ = code;
        return true;
    }

private:
    void reset()
    {
        size_ = first_size_;
        next_ = clear_ + 2;
        previous_ = -1;
    }

    const int clear_;
    const int first_size_;
    int size_ = 0;
    int next_ = 0;
    int previous_ = -1;
    qint64 pixels_ = 0;
    bool ended_ = false;
    std::array<quint32, table_size> lengths_{};
};

} // namespace

QString gif_pixel_data_fault(QByteArrayView data, qint64 pixels)
{
    const int code_size = data.isEmpty() ? 0 : quint8(data[0]);
    // Two codes more than the colours (clear and end) need one bit more; a
    // code size below 2 leaves no room for them, and past 8 no palette reaches.
    if (code_size < 2 || code_size > 8)
        return QStringLiteral("its LZW code size is %1; GIF allows 2 to 8").arg(code_size);
    lzw_counter lzw(code_size);
    quint32 bits = 0;
    int bit_count = 0;
    qsizetype at = 1;
    while (at < data.size() && !lzw.ended()) {
        const qsizetype block = quint8(data[at++]);
        if (block == 0)
            break;
        const qsizetype block_end = std::min(at + block, data.size());
        for (; at < block_end && !lzw.ended(); ++at) {
            bits |= quint32(quint8(data[at])) << bit_count;
            bit_count += 8;
            while (bit_count >= lzw.code_size() && !lzw.ended()) {
                const int size = lzw.code_size();
                const int code = int(bits & ((1u << size) - 1));
                bits >>= size;
                bit_count -= size;
                if (!lzw.take(code))
                    return QStringLiteral("its pixel data is garbled: code %1 comes before it is defined").arg(code);
                if (lzw.pixels() > pixels)
                    return QStringLiteral("its pixel data holds more than its %1 pixels").arg(pixels);
            }
        }
        at = block_end;
    }
    if (lzw.pixels() < pixels)
        return QStringLiteral("its pixel data stops after %1 of its %2 pixels").arg(lzw.pixels()).arg(pixels);
    return {};
}

} // namespace velmora
