#include "picture/picture_file.h"

#include "picture/gif_data.h"
#include "script/step_failure.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <spng.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#include <string_view>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora {

namespace {

using namespace std::string_view_literals;

// A decoder's own warnings about a picture would add lines to the one report
// that a failure gives, so they are held back while a picture is decoded.
class quiet_decoder {
public:
    quiet_decoder() : previous_(qInstallMessageHandler(&drop)) {}
    ~quiet_decoder() { qInstallMessageHandler(previous_); }
    quiet_decoder(const quiet_decoder&) = delete;
    quiet_decoder& operator=(const quiet_decoder&) = delete;

private:
    static void drop(QtMsgType, const QMessageLogContext&, const QString&) {}
    QtMessageHandler previous_;
};

[[noreturn]] void fail(const QString& name, const QString& what)
{
    throw step_failure{QStringLiteral("picture \"%1\" %2").arg(name, what)};
}

// Prefixes are string views with their length, so that one holding a NUL is
// compared whole.
bool starts_with(const QByteArray& bytes, std::string_view prefix)
{
    return bytes.startsWith(QByteArrayView(prefix.data(), qsizetype(prefix.size())));
}

bool is_netpbm(const QByteArray& bytes, char kind)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == kind
        && QByteArrayView(" \t\n\r\f\v").contains(bytes[2]);
}

quint32 read32_be(const QByteArray& b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16)
        | (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

int read16_le(const QByteArray& b, qsizetype at) { return quint8(b[at]) | (quint8(b[at + 1]) << 8); }

enum class picture_format { png, gif, pgm, ppm, other };

picture_format format_of(const QByteArray& bytes)
{
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv))
        return picture_format::png;
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv))
        return picture_format::gif;
    if (is_netpbm(bytes, '2') || is_netpbm(bytes, '5'))
        return picture_format::pgm;
    if (is_netpbm(bytes, '3') || is_netpbm(bytes, '6'))
        return picture_format::ppm;
    return picture_format::other;
}

// A BMP file: "BM", reserved words of zero, and an info header of a size that
// one of its versions has.
bool is_bmp(const QByteArray& b)
{
    if (b.size() < 18 || !starts_with(b, "BM"sv) || read32_be(b, 6) != 0)
        return false;
    const quint32 info_size = quint32(read16_le(b, 14)) | quint32(read16_le(b, 16)) << 16;
    return info_size == 12 || info_size == 40 || info_size == 52 || info_size == 56
        || info_size == 64 || info_size == 108 || info_size == 124;
}

// An icon or cursor: reserved zero, type 1 or 2, at least one picture, and a
// directory that fits in the file.
bool is_icon(const QByteArray& b)
{
    if (b.size() < 6 || !(starts_with(b, "\0\0\1\0"sv) || starts_with(b, "\0\0\2\0"sv)))
        return false;
    const int count = read16_le(b, 4);
    return count > 0 && b.size() >= 6 + 16 * qsizetype(count);
}

// The brand of an ISO media file ("ftyp" box first) when it is a still picture.
QString iso_picture_kind(const QByteArray& b)
{
    if (b.size() < 12 || b.mid(4, 4) != "ftyp")
        return {};
    const QByteArray brand = b.mid(8, 4);
    if (brand == "avif" || brand == "avis")
        return QStringLiteral("an AVIF picture");
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "mif1"
        || brand == "msf1")
        return QStringLiteral("a HEIF picture");
    return {};
}

// What a file in a format Velmora does not read holds, when its first bytes
// tell it for certain; empty otherwise.
QString what_it_holds(const QByteArray& b)
{
    if (starts_with(b, "\xff\xd8\xff"sv))
        return QStringLiteral("a JPEG picture");
    if (is_bmp(b))
        return QStringLiteral("a BMP picture");
    if (starts_with(b, "RIFF"sv) && b.mid(8, 4) == "WEBP")
        return QStringLiteral("a WebP picture");
    if (starts_with(b, "II*\0"sv) || starts_with(b, "MM\0*"sv))
        return QStringLiteral("a TIFF picture");
    if (const QString iso = iso_picture_kind(b); !iso.isEmpty())
        return iso;
    if (is_icon(b))
        return QStringLiteral("an icon file");
    if (is_netpbm(b, '1') || is_netpbm(b, '4'))
        return QStringLiteral("a PBM bitmap");
    if (starts_with(b, "8BPS\0\1"sv) || starts_with(b, "8BPS\0\2"sv))
        return QStringLiteral("a Photoshop file");
    const QByteArray start = b.left(4096);
    if (start.startsWith("<svg") || (start.startsWith("<?xml") && start.contains("<svg")))
        return QStringLiteral("an SVG picture");
    return {};
}

[[noreturn]] void fail_unread_format(const QString& name, const QByteArray& bytes)
{
    const QString readable = QStringLiteral("; Velmora reads PNG, GIF, PPM and PGM");
    if (bytes.isEmpty())
        fail(name, QStringLiteral("is an empty file") + readable);
    const QString kind = what_it_holds(bytes);
    if (kind.isEmpty())
        fail(name, QStringLiteral("is not a picture Velmora reads (PNG, GIF, PPM or PGM)"));
    fail(name, QStringLiteral("is %1").arg(kind) + readable);
}

// Refuses a picture beyond the bounds, naming the bound that it passes.
void check_size(const QString& name, QSize size)
{
    const auto refuse = [&](const QString& bound) {
        fail(name, QStringLiteral("is %1 x %2 pixels, larger than Velmora decodes (%3)")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(bound));
    };
    if (size.width() > largest_picture_side || size.height() > largest_picture_side)
        refuse(QStringLiteral("%1 pixels a side at most").arg(largest_picture_side));
    if (qint64(size.width()) * size.height() > largest_picture_pixels)
        refuse(QStringLiteral("%1 megapixels at most").arg(largest_picture_pixels >> 20));
}

// The decoder's bound on one chunk and on all it keeps. It sees only the
// chunks that make the image (see png_chunk_filter), so metadata counts
// toward neither; image data is read as it comes and not kept.
constexpr size_t largest_png_chunk = 16 * 1024 * 1024;

// Feeds the decoder a PNG file without its ancillary chunks (text, XMP,
// colour profiles, ...), which are never shown, except the transparency the
// picture needs. The file is read through a small window and skipped chunks
// are passed over unread, so neither their size nor their count changes what
// is held in memory; a file cut inside one is cut all the same.
class png_chunk_filter {
public:
    png_chunk_filter(QIODevice& input, qint64 size) : input_(input), size_(size) {}

    static int read(spng_ctx*, void* user, void* destination, size_t length)
    {
        return static_cast<png_chunk_filter*>(user)->read_into(static_cast<unsigned char*>(destination), length);
    }

    // Whether the reading stopped at the bound on a picture file's size.
    bool past_bound() const { return past_bound_; }

private:
    static constexpr size_t signature_size = 8;
    // Length, type and checksum.
    static constexpr size_t chunk_frame = 12;
    static constexpr size_t window_size = 64 * 1024;

    int read_into(unsigned char* out, size_t length)
    {
        while (length > 0) {
            if (kept_left_ == 0) {
                if (const int status = start_chunk())
                    return status;
            }
            const size_t n = std::min(length, kept_left_);
            if (!take(out, n))
                return SPNG_IO_EOF;
            kept_left_ -= n;
            out += n;
            length -= n;
        }
        return 0;
    }

    // At a chunk's start: passes over the ancillary chunks here and readies
    // the next chunk to be passed on.
    int start_chunk()
    {
        for (;;) {
            if (at_ > largest_picture_file) {
                past_bound_ = true;
                return SPNG_IO_ERROR;
            }
            if (!fill(chunk_frame)) {
                // A cut chunk header: the decoder finds it short.
                kept_left_ = end_ - begin_;
                return kept_left_ > 0 ? 0 : SPNG_IO_EOF;
            }
            const unsigned char* head = window_.data() + begin_;
            const quint32 length = quint32(head[0]) << 24 | quint32(head[1]) << 16 | quint32(head[2]) << 8
                | quint32(head[3]);
            const unsigned char* type = head + 4;
            const bool ancillary = (type[0] & 0x20) != 0;
            const bool transparency = std::equal(type, type + 4, "tRNS");
            // A length past 2^31 - 1 is the decoder's to refuse.
            const bool valid_length = length <= 0x7FFFFFFFu;
            if (ancillary && !transparency && valid_length) {
                if (!pass_over(chunk_frame + length))
                    return SPNG_IO_EOF;
                continue;
            }
            kept_left_ = valid_length ? chunk_frame + length : std::numeric_limits<size_t>::max();
            return 0;
        }
    }

    // At least `wanted` bytes in the window, unless the input ends first.
    bool fill(size_t wanted)
    {
        if (end_ - begin_ >= wanted)
            return true;
        std::copy(window_.begin() + qsizetype(begin_), window_.begin() + qsizetype(end_), window_.begin());
        end_ -= begin_;
        begin_ = 0;
        while (end_ < wanted) {
            const qint64 n = input_.read(reinterpret_cast<char*>(window_.data() + end_), qint64(window_.size() - end_));
            if (n <= 0)
                return false;
            end_ += size_t(n);
        }
        return true;
    }

    bool take(unsigned char* out, size_t length)
    {
        while (length > 0) {
            if (begin_ == end_ && !fill(1))
                return false;
            const size_t n = std::min(length, end_ - begin_);
            std::copy_n(window_.data() + begin_, n, out);
            begin_ += n;
            at_ += qint64(n);
            out += n;
            length -= n;
        }
        return true;
    }

    bool pass_over(qint64 length)
    {
        const qint64 in_window = std::min(length, qint64(end_ - begin_));
        begin_ += size_t(in_window);
        at_ += in_window;
        length -= in_window;
        if (length == 0)
            return true;
        if (at_ + length > size_ || !input_.seek(at_ + length))
            return false;
        at_ += length;
        begin_ = end_ = 0;
        return true;
    }

    QIODevice& input_;
    qint64 size_;
    std::vector<unsigned char> window_ = std::vector<unsigned char>(window_size);
    size_t begin_ = 0;
    size_t end_ = 0;
    // Where window_[begin_] lies in the input.
    qint64 at_ = 0;
    size_t kept_left_ = signature_size;
    bool past_bound_ = false;
};

struct spng_free {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

[[noreturn]] void fail_png(const QString& name, int error)
{
    if (error == SPNG_IO_EOF || error == SPNG_EOF)
        fail(name, QStringLiteral("is a truncated PNG file"));
    if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT)
        fail(name, QStringLiteral("is larger than Velmora decodes (%1 pixels a side at most)")
                       .arg(largest_picture_side));
    fail(name, QStringLiteral("is a damaged PNG file (%1)").arg(QString::fromUtf8(spng_strerror(error))));
}

// PNG, by a decoder that returns every fault to us and prints nothing. A bad
// checksum on a critical chunk refuses the picture; on an ancillary chunk (a
// comment, a colour profile) that chunk alone is left out, as other readers do.
[[noreturn]] void fail_too_large(const QString& name);

// `input` holds the file from its start, `size` bytes.
QImage decode_png(QIODevice& input, qint64 size, const QString& name)
{
    const QByteArray start = input.peek(24);
    const std::unique_ptr<spng_ctx, spng_free> owner(spng_ctx_new(0));
    spng_ctx* const ctx = owner.get();
    if (!ctx)
        fail(name, QStringLiteral("cannot be decoded: out of memory"));
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_image_limits(ctx, largest_picture_side, largest_picture_side);
    spng_set_chunk_limits(ctx, largest_png_chunk, largest_png_chunk);
    png_chunk_filter chunks(input, size);
    spng_set_png_stream(ctx, &png_chunk_filter::read, &chunks);
    const auto fail_decoding = [&](int error) {
        if (chunks.past_bound())
            fail_too_large(name);
        fail_png(name, error);
    };

    spng_ihdr header{};
    int error = spng_get_ihdr(ctx, &header);
    if ((error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) && start.size() >= 24) {
        // The header was read whole before its size was refused: name the size.
        check_size(name, QSize(int(std::min<quint32>(read32_be(start, 16), 0x7FFFFFFF)),
                               int(std::min<quint32>(read32_be(start, 20), 0x7FFFFFFF))));
    }
    if (error)
        fail_decoding(error);
    check_size(name, QSize(int(header.width), int(header.height)));

    const bool sixteen_bit = header.bit_depth == 16;
    // Asking for the transparent colour reads the chunks up to the image data:
    // a fault there is the picture's fault.
    spng_trns transparency{};
    const int transparency_status = spng_get_trns(ctx, &transparency);
    if (transparency_status != 0 && transparency_status != SPNG_ECHUNKAVAIL)
        fail_decoding(transparency_status);
    const bool opaque = (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE
                         || header.color_type == SPNG_COLOR_TYPE_TRUECOLOR
                         || header.color_type == SPNG_COLOR_TYPE_INDEXED)
        && transparency_status == SPNG_ECHUNKAVAIL;
    const int decoded = sixteen_bit ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const QImage::Format format = sixteen_bit ? (opaque ? QImage::Format_RGBX64 : QImage::Format_RGBA64)
                                              : (opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    size_t length = 0;
    error = spng_decoded_image_size(ctx, decoded, &length);
    if (error)
        fail_decoding(error);
    QImage image(int(header.width), int(header.height), format);
    if (image.isNull())
        fail(name, QStringLiteral("cannot be decoded: out of memory"));
    // Rows of four or eight bytes a pixel need no padding, so the decoder writes
    // straight into the image.
    if (size_t(image.sizeInBytes()) != length)
        fail(name, QStringLiteral("cannot be decoded: unexpected row layout"));
    error = spng_decode_image(ctx, image.bits(), length, decoded, SPNG_DECODE_TRNS);
    // The chunks after the image data, to the end: a file cut there is cut all the same.
    if (!error)
        error = spng_decode_chunks(ctx);
    if (error)
        fail_decoding(error);
    // The toolkit's own 32-bit formats, which it draws fastest.
    if (!sixteen_bit)
        image.convertTo(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    return image;
}

// A picture's declared size and whether its file is whole, for the formats
// the toolkit decodes.
struct structure {
    QSize size;
    QString damage; // empty when whole
};

// The first picture of a GIF file, as far as its structure tells.
struct gif_frame {
    structure shape;
    qsizetype pixel_data = 0; // where its LZW code size lies
    qint64 pixels = 0;        // what its pixel data must give
};

// GIF: header, screen, palette, extensions, then the first image complete to its
// last data block. Later frames are never shown and are not looked at.
gif_frame first_gif_frame(const QByteArray& b)
{
    const QString truncated = QStringLiteral("is a truncated GIF file");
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
            // The toolkit's reader makes the picture large enough for the frame
            // where it lies, offset included.
            size = size.expandedTo(QSize(read16_le(b, at + 1) + width, read16_le(b, at + 3) + height));
            frame.pixels = qint64(width) * height;
            const quint8 flags = quint8(b[at + 9]);
            at += 10;
            if (flags & 0x80)
                at += 3 * (qsizetype(2) << (flags & 7));
            frame.pixel_data = at;
            ++at; // LZW code size
            if (!skip_blocks())
                return {{size, truncated}};
            return frame;
        } else {
            return {{size, QStringLiteral("is a damaged GIF file (it holds no picture)")}};
        }
    }
}

// Refuses a GIF file whose first picture is cut short, or whose pixel data is
// garbled or gives other than the picture's pixels: the toolkit's reader
// shows what it could decode and leaves the rest black, without a word.
void check_gif(const QByteArray& bytes, const QString& name)
{
    const gif_frame frame = first_gif_frame(bytes);
    check_size(name, frame.shape.size);
    if (!frame.shape.damage.isEmpty())
        fail(name, frame.shape.damage);
    const QString fault = gif_pixel_data_fault(QByteArrayView(bytes).sliced(frame.pixel_data), frame.pixels);
    if (!fault.isEmpty())
        fail(name, QStringLiteral("is a damaged GIF file (%1)").arg(fault));
}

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

void check_netpbm(const QByteArray& bytes, const QString& name)
{
    const structure shape = netpbm_structure(bytes);
    check_size(name, shape.size);
    if (!shape.damage.isEmpty())
        fail(name, shape.damage);
    if (const auto over = first_sample_over_maxval(bytes, shape.size)) {
        fail(name, QStringLiteral("is a damaged %1 file (it holds a sample of %2, over the largest value its "
                                  "header allows, %3)")
                       .arg(netpbm_name(bytes))
                       .arg(over->sample)
                       .arg(over->maxval));
    }
}


// Decodes GIF, PPM and PGM with the toolkit's readers.
QImage decode_with_toolkit(const QByteArray& bytes, const QString& name, picture_format format)
{
    const char* const reader_format = format == picture_format::gif ? "gif"
        : format == picture_format::pgm                          ? "pgm"
                                                                 : "ppm";
    // The toolkit's readers take damaged files without a word, so each file
    // is looked at first.
    if (format == picture_format::gif)
        check_gif(bytes, name);
    else
        check_netpbm(bytes, name);

    const quiet_decoder quiet;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, reader_format);
    reader.setAutoTransform(false);
    // 64-bit pixels (16-bit samples) take twice the bytes of the bound above.
    reader.setAllocationLimit(int(largest_picture_pixels * 8 / (1024 * 1024)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        fail(name, QStringLiteral("is a damaged or truncated %1 file (%2)")
                       .arg(QString::fromLatin1(reader_format).toUpper(), reader.errorString()));
    }
    // What the reader made, in case it sized the picture otherwise than its header.
    check_size(name, image.size());
    return image;
}

[[noreturn]] void fail_not_regular(const QString& name)
{
    fail(name, QStringLiteral("is not a regular file (a device, a pipe or the like), so it is not read"));
}

[[noreturn]] void fail_too_large(const QString& name)
{
    fail(name, QStringLiteral("is over %1 MB, too large for a picture").arg(largest_picture_file >> 20));
}

// Opens a file known to be regular. On Unix it is opened without waiting and
// looked at again, so that one swapped for a pipe in between cannot block.
void open_regular(QFile& file, const QString& name, const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail(name, QStringLiteral("cannot be read: %1").arg(qt_error_string(errno)));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        fail_not_regular(name);
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(name, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(name, QStringLiteral("cannot be read: %1").arg(file.errorString()));
#endif
}

// Reads a whole file, up to the bound. The size the file claims is a first
// guess only: the bound is checked on the bytes as they come.
QByteArray read_bounded(QFile& file, const QString& name)
{
    const qint64 claimed = file.size();
    if (claimed > largest_picture_file)
        fail_too_large(name);
    QByteArray bytes(qsizetype(std::max<qint64>(claimed, 4096) + 1), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > largest_picture_file)
                fail_too_large(name);
            bytes.resize(qsizetype(std::min(got * 2, largest_picture_file + 1)));
        }
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0)
            fail(name, QStringLiteral("cannot be read: %1").arg(file.errorString()));
        if (n == 0)
            break;
        got += n;
    }
    if (got > largest_picture_file)
        fail_too_large(name);
    bytes.truncate(qsizetype(got));
    return bytes;
}

} // namespace

// A name that starts with ":" would be taken for one of the toolkit's built-in
// resources; pictures come from files alone.
QString picture_path(const QString& name, const QString& folder)
{
    if (!folder.isEmpty())
        return QDir(folder).filePath(name);
    return name.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + name : name;
}

QString picture_format_name(const QByteArray& bytes)
{
    switch (format_of(bytes)) {
    case picture_format::png:
        return QStringLiteral("PNG");
    case picture_format::gif:
        return QStringLiteral("GIF");
    case picture_format::pgm:
        return QStringLiteral("PGM");
    case picture_format::ppm:
        return QStringLiteral("PPM");
    case picture_format::other:
        break;
    }
    return QString();
}

QImage load_picture(const QString& name, const QString& folder)
{
    if (name.isEmpty())
        throw step_failure{QStringLiteral("the picture file name is empty")};
    // No file name holds a NUL; the toolkit would print a warning of its own for it.
    if (name.contains(QChar(0)))
        fail(name, QStringLiteral("holds a NUL character, which no file name can"));
    const QString path = picture_path(name, folder);
    const QFileInfo info(path);
    if (!info.exists())
        fail(name, QStringLiteral("is not in the working directory"));
    if (info.isDir())
        fail(name, QStringLiteral("is a directory, not a picture file"));
    // Devices and pipes may never end or never answer: only regular files are
    // opened, and the type is known before opening.
    if (!info.isFile())
        fail_not_regular(name);
    QFile file;
    open_regular(file, name, path);
    // A PNG is read as it is decoded, so that metadata of any size is passed
    // over without being held.
    if (file.size() <= largest_picture_file && format_of(file.peek(8)) == picture_format::png)
        return decode_png(file, file.size(), name);
    return decode_picture(read_bounded(file, name), name);
}

QImage decode_picture(const QByteArray& bytes, const QString& name)
{
    const picture_format format = format_of(bytes);
    if (format == picture_format::other)
        fail_unread_format(name, bytes);
    if (format == picture_format::png) {
        QBuffer input;
        input.setData(bytes);
        input.open(QIODevice::ReadOnly);
        return decode_png(input, bytes.size(), name);
    }
    return decode_with_toolkit(bytes, name, format);
}

} // namespace velmora
