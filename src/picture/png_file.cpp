#include "picture/formats.h"
#include "script/language.h"
#include "picture/picture_file.h"

#include <QIODevice>

#include <spng.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

// PNG: the chunks that make the image fed to libspng, the rest passed over unread.
namespace velmora {

namespace {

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
        refuse_picture(translate("picture file", "picture \"%1\" is a truncated PNG file").arg(name));
    if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT)
        refuse_picture(translate("picture file", "picture \"%1\" is larger than Velmora decodes (%2 pixels a side at most)")
                       .arg(name, QString::number(largest_picture_side)));
    refuse_picture(translate("picture file", "picture \"%1\" is a damaged PNG file (%2)").arg(name, QString::fromUtf8(spng_strerror(error))));
}

} // namespace

QImage decode_png(QIODevice& input, qint64 size, const QString& name)
{
    const QByteArray start = input.peek(24);
    const std::unique_ptr<spng_ctx, spng_free> owner(spng_ctx_new(0));
    spng_ctx* const ctx = owner.get();
    if (!ctx)
        refuse_picture(translate("picture file", "picture \"%1\" cannot be decoded: out of memory").arg(name));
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
        refuse_picture(translate("picture file", "picture \"%1\" cannot be decoded: out of memory").arg(name));
    // Rows of four or eight bytes a pixel need no padding, so the decoder writes
    // straight into the image.
    if (size_t(image.sizeInBytes()) != length)
        refuse_picture(translate("picture file", "picture \"%1\" cannot be decoded: unexpected row layout").arg(name));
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

} // namespace velmora
