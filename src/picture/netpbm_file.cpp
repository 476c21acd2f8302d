#include "picture/formats.h"

#include <algorithm>
#include <optional>

// PPM and PGM, raw and plain: the header's numbers, and each sample held to
// the largest value the header gives.
namespace velmora {

namespace {

// Reads the numbers of a PPM or PGM file, header and plain samples alike:
// white space and comments are passed over. Gives -1 where no number stands.
class netpbm_numbers {
public:
    netpbm_numbers(const QByteArray& bytes, qsizetype at) : b_(bytes), at_(at) {}

    qint64 next()
    {
        for (;;) {
            while (at_ < b_.size() && is_space(b_[at_]))
                ++at_;
            if (at_ < b_.size() && b_[at_] == '#') {
                while (at_ < b_.size() && b_[at_] != '\n' && b_[at_] != '\r')
                    ++at_;
                continue;
            }
            break;
        }
        qint64 value = -1;
        while (at_ < b_.size() && b_[at_] >= '0' && b_[at_] <= '9') {
            value = std::min<qint64>((value < 0 ? 0 : value * 10) + (b_[at_] - '0'), 0x7FFFFFFF);
            ++at_;
        }
        return value;
    }

    // Where the next byte lies: after the largest value, one white space
    // character, then the samples of a raw file.
    qsizetype at() const { return at_; }

private:
    // The white space of the format: space, tab, line feed, vertical tab, form
    // feed and carriage return. Plain files hold millions of numbers.
    static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    const QByteArray& b_;
    qsizetype at_;
};

QString netpbm_name(const QByteArray& b)
{
    return b[1] == '2' || b[1] == '5' ? QStringLiteral("PGM") : QStringLiteral("PPM");
}

// PPM and PGM: the size from the header, comments skipped.
structure netpbm_structure(const QByteArray& b)
{
    netpbm_numbers numbers(b, 2);
    const qint64 width = numbers.next();
    const qint64 height = numbers.next();
    if (width < 0 || height < 0)
        return {{}, QStringLiteral("is a damaged %1 file (its header is cut short)").arg(netpbm_name(b))};
    return {QSize(int(width), int(height)), {}};
}

// A sample of a PPM or PGM picture over the largest value its header gives.
// Such a sample breaks the format, and the toolkit's reader would wrap it
// round into another shade.
struct sample_over_maxval {
    qint64 sample;
    qint64 maxval;
};

// The first sample over the largest value, if any. Samples past the end of a
// cut file, and a header without a valid largest value, are the reader's to refuse.
std::optional<sample_over_maxval> first_sample_over_maxval(const QByteArray& b, QSize size)
{
    netpbm_numbers numbers(b, 2);
    numbers.next();
    numbers.next();
    const qint64 maxval = numbers.next();
    if (maxval < 1 || maxval > 65535)
        return std::nullopt;
    const auto over = [maxval](qint64 sample) -> std::optional<sample_over_maxval> {
        if (sample > maxval)
            return sample_over_maxval{sample, maxval};
        return std::nullopt;
    };
    const bool plain = b[1] == '2' || b[1] == '3';
    const int channels = b[1] == '3' || b[1] == '6' ? 3 : 1;
    const qint64 count = qint64(size.width()) * size.height() * channels;
    if (plain) {
        for (qint64 i = 0; i < count; ++i) {
            const qint64 sample = numbers.next();
            if (sample < 0)
                return std::nullopt;
            if (sample > maxval)
                return over(sample);
        }
        return std::nullopt;
    }
    // A raw sample of one byte cannot pass 255, nor one of two bytes 65535.
    if (maxval == 255 || maxval == 65535)
        return std::nullopt;
    // Raw samples start one white space character after the largest value.
    const qsizetype start = std::min(numbers.at() + 1, b.size());
    const auto* samples = reinterpret_cast<const unsigned char*>(b.constData()) + start;
    const qint64 available = b.size() - start;
    if (maxval < 256) {
        const qint64 n = std::min(count, available);
        const auto* found = std::find_if(samples, samples + n, [&](unsigned char v) { return v > maxval; });
        return found == samples + n ? std::nullopt : over(*found);
    }
    const qint64 n = std::min(count, available / 2);
    for (qint64 i = 0; i < n; ++i) {
        const qint64 sample = qint64(samples[2 * i]) << 8 | samples[2 * i + 1];
        if (sample > maxval)
            return over(sample);
    }
    return std::nullopt;
}

} // namespace

void check_netpbm(const QByteArray& bytes, const QString& name)
{
    const structure shape = netpbm_structure(bytes);
    check_size(name, shape.size);
    if (!shape.damage.isEmpty())
        refuse_picture(name, shape.damage);
    if (const auto over = first_sample_over_maxval(bytes, shape.size)) {
        refuse_picture(name, QStringLiteral("is a damaged %1 file (it holds a sample of %2, over the largest value its "
                                  "header allows, %3)")
                       .arg(netpbm_name(bytes))
                       .arg(over->sample)
                       .arg(over->maxval));
    }
}

} // namespace velmora
