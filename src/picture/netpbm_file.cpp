#include "picture/formats.h"
#include "script/language.h"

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

    // Where the samples start after the largest value, as netpbm reads them:
    // past one white space character, or past a comment that follows the
    // value at once, up to and with the line end that closes it.
    qsizetype samples_start() const
    {
        qsizetype at = at_;
        if (at < b_.size() && b_[at] == '#') {
            while (at < b_.size() && b_[at] != '\n' && b_[at] != '\r')
                ++at;
        }
        return std::min(at + 1, b_.size());
    }

    // What stands where next() found no number: up to the next white space,
    // a few characters at most; empty at the end of the file.
    QString word_here() const
    {
        qsizetype end = at_;
        while (end < b_.size() && end - at_ < 12 && !is_space(b_[end]))
            ++end;
        return QString::fromLatin1(b_.mid(at_, end - at_));
    }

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

// The numbers of a PPM or PGM header, comments skipped, and where its samples
// start; -1 for a number that is missing.
struct netpbm_header {
    qint64 width = -1;
    qint64 height = -1;
    qint64 maxval = -1;
    qsizetype samples = 0;
    // A width or height that is no number ("-2"), as written; empty when each
    // is one or cut short.
    QString bad_width;
    QString bad_height;
};

netpbm_header read_netpbm_header(const QByteArray& b)
{
    netpbm_numbers numbers(b, 2);
    netpbm_header header;
    header.width = numbers.next();
    if (header.width < 0)
        header.bad_width = numbers.word_here();
    if (!header.bad_width.isEmpty())
        return header;
    header.height = numbers.next();
    if (header.height < 0)
        header.bad_height = numbers.word_here();
    if (!header.bad_height.isEmpty())
        return header;
    header.maxval = numbers.next();
    header.samples = numbers.samples_start();
    return header;
}

// PPM and PGM: the size from the header.
structure netpbm_structure(const QByteArray& b, const netpbm_header& header, const QString& name)
{
    //: %1 is the picture's name, %2 "PPM" or "PGM", %3 the width as the file writes it
    if (!header.bad_width.isEmpty())
        return {{}, translate("picture file", "picture \"%1\" is a damaged %2 file (its width is \"%3\", not a whole number "
                                              "from 1 up)").arg(name, netpbm_name(b), header.bad_width)};
    //: %1 is the picture's name, %2 "PPM" or "PGM", %3 the height as the file writes it
    if (!header.bad_height.isEmpty())
        return {{}, translate("picture file", "picture \"%1\" is a damaged %2 file (its height is \"%3\", not a whole number "
                                              "from 1 up)").arg(name, netpbm_name(b), header.bad_height)};
    if (header.width < 0 || header.height < 0)
        return {{}, translate("picture file", "picture \"%1\" is a damaged %2 file (its header is cut short)").arg(name, netpbm_name(b))};
    return {QSize(int(header.width), int(header.height)), {}};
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
std::optional<sample_over_maxval> first_sample_over_maxval(const QByteArray& b, const netpbm_header& header,
                                                          QSize size)
{
    const qint64 maxval = header.maxval;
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
        netpbm_numbers numbers(b, header.samples);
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
    const qsizetype start = header.samples;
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

// Plain samples with their comments taken out. Each comment ends, as netpbm
// ends it, at a carriage return or a line feed, which is left as the white
// space between two numbers.
QByteArray samples_without_comments(QByteArrayView samples)
{
    QByteArray out;
    out.reserve(samples.size());
    qsizetype at = 0;
    while (at < samples.size()) {
        const qsizetype hash = samples.indexOf('#', at);
        if (hash < 0) {
            out.append(samples.sliced(at));
            break;
        }
        out.append(samples.sliced(at, hash - at));
        at = hash;
        while (at < samples.size() && samples[at] != '\n' && samples[at] != '\r')
            ++at;
    }
    return out;
}

// The file with its comments taken out, for the toolkit's reader: it reads no
// comment joined to the magic number, and ends a comment only at a line feed,
// so that it would take other samples than netpbm's tools take. Files without
// comments are given as they are.
QByteArray without_comments(const QByteArray& b, const netpbm_header& header)
{
    const QByteArrayView samples = QByteArrayView(b).sliced(header.samples);
    const bool plain = b[1] == '2' || b[1] == '3';
    const bool in_samples = plain && samples.contains('#');
    if (header.maxval < 0 || (!QByteArrayView(b).first(header.samples).contains('#') && !in_samples))
        return b;
    QByteArray out = b.left(2) + '\n' + QByteArray::number(header.width) + ' ' + QByteArray::number(header.height)
        + '\n' + QByteArray::number(header.maxval) + '\n';
    return out.append(in_samples ? samples_without_comments(samples) : samples);
}

} // namespace

QByteArray check_netpbm(const QByteArray& bytes, const QString& name)
{
    const netpbm_header header = read_netpbm_header(bytes);
    const structure shape = netpbm_structure(bytes, header, name);
    check_size(name, shape.size);
    if (!shape.damage.isEmpty())
        refuse_picture(shape.damage);
    if (const auto over = first_sample_over_maxval(bytes, header, shape.size)) {
        refuse_picture(translate("picture file", "picture \"%1\" is a damaged %2 file (it holds a sample of %3, over the largest "
                                 "value its header allows, %4)")
                       .arg(name, netpbm_name(bytes), QString::number(over->sample), QString::number(over->maxval)));
    }
    return without_comments(bytes, header);
}

} // namespace velmora
