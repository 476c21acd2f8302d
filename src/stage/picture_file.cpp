#include "stage/picture_file.h"

#include "script/step_failure.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora {

namespace {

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

bool starts_with(const QByteArray& bytes, std::string_view prefix)
{
    return bytes.startsWith(QByteArray::fromRawData(prefix.data(), qsizetype(prefix.size())));
}

bool is_netpbm(const QByteArray& bytes, char kind)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == kind
        && QByteArrayView(" \t\n\r\f\v").contains(bytes[2]);
}

// The decoder to use for the bytes, or nothing with a description of what they hold.
const char* decoder_for(const QByteArray& bytes, QString* found)
{
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return "gif";
    if (is_netpbm(bytes, '2') || is_netpbm(bytes, '5'))
        return "pgm";
    if (is_netpbm(bytes, '3') || is_netpbm(bytes, '6'))
        return "ppm";

    if (starts_with(bytes, "\xff\xd8\xff"))
        *found = QStringLiteral("a JPEG picture");
    else if (starts_with(bytes, "BM"))
        *found = QStringLiteral("a BMP picture");
    else if (starts_with(bytes, "RIFF") && bytes.mid(8, 4) == "WEBP")
        *found = QStringLiteral("a WebP picture");
    else if (starts_with(bytes, "II*") || starts_with(bytes, "MM\0*"))
        *found = QStringLiteral("a TIFF picture");
    else if (bytes.mid(4, 4) == "ftyp")
        *found = QStringLiteral("an AVIF or HEIF picture");
    else if (starts_with(bytes, "\0\0\1\0"))
        *found = QStringLiteral("an icon file");
    else if (is_netpbm(bytes, '1') || is_netpbm(bytes, '4'))
        *found = QStringLiteral("a PBM bitmap");
    else if (starts_with(bytes, "8BPS"))
        *found = QStringLiteral("a Photoshop file");
    else if (starts_with(bytes, "<svg") || starts_with(bytes, "<?xml"))
        *found = QStringLiteral("an SVG or XML file");
    else
        *found = QStringLiteral("not a picture in a known format");
    return nullptr;
}

[[noreturn]] void fail(const QString& name, const QString& what)
{
    throw step_failure{QStringLiteral("picture \"%1\" %2").arg(name, what)};
}

quint32 read32_be(const QByteArray& b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16)
        | (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

int read16_le(const QByteArray& b, qsizetype at) { return quint8(b[at]) | (quint8(b[at + 1]) << 8); }

// The CRC-32 of PNG chunks, eight bytes a round (table k gives the CRC of a byte
// followed by k zero bytes), so that checking a picture costs little beside
// decoding it.
quint32 crc32(const char* data, qsizetype size, quint32 crc = 0)
{
    static const auto tables = [] {
        std::array<std::array<quint32, 256>, 8> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (quint32 n = 0; n < 256; ++n) {
            for (size_t k = 1; k < 8; ++k)
                t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
        }
        return t;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; p += 8, size -= 8) {
        const quint32 low = crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF]
            ^ tables[4][low >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
    for (; size > 0; ++p, --size)
        crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// A picture's declared size and whether its file is whole. The decoders would
// take a cut-off GIF without a word and print their own lines about a broken
// PNG, so both are walked here first.
struct structure {
    QSize size;
    QString damage; // empty when whole
};

// Whether the IHDR fields at `at` are ones the decoder takes: it stops on any
// other with a line of its own on stderr.
bool png_header_valid(const QByteArray& b, qsizetype at)
{
    const int depth = quint8(b[at + 8]);
    const int colour = quint8(b[at + 9]);
    const bool low_depth = depth == 1 || depth == 2 || depth == 4;
    const bool depth_fits = colour == 0 ? low_depth || depth == 8 || depth == 16
        : colour == 3                   ? low_depth || depth == 8
        : colour == 2 || colour == 4 || colour == 6 ? depth == 8 || depth == 16
                                                    : false;
    return read32_be(b, at) > 0 && read32_be(b, at + 4) > 0 && depth_fits && b[at + 10] == 0
        && b[at + 11] == 0 && quint8(b[at + 12]) <= 1;
}

// PNG: signature, IHDR first, each chunk complete with a matching CRC, only the
// critical chunks the decoder knows, a palette before the data of a palette
// picture, an IDAT, IEND last.
structure png_structure(const QByteArray& b)
{
    const auto damaged = [](const QString& what) {
        return QStringLiteral("is a damaged PNG file (%1)").arg(what);
    };
    structure s;
    qsizetype at = 8;
    bool seen_data = false;
    bool seen_palette = false;
    int colour_type = 0;
    for (int chunk = 0;; ++chunk) {
        if (at + 8 > b.size())
            return {s.size, QStringLiteral("is a truncated PNG file")};
        const quint32 length = read32_be(b, at);
        const QByteArray type = b.mid(at + 4, 4);
        if (length > 0x7FFFFFFFu || at + 12 + qsizetype(length) > b.size())
            return {s.size, QStringLiteral("is a truncated PNG file")};
        if (crc32(b.constData() + at + 4, 4 + qsizetype(length)) != read32_be(b, at + 8 + length))
            return {s.size, QStringLiteral("is a damaged PNG file (the %1 chunk fails its check)")
                                .arg(QString::fromLatin1(type))};
        if (chunk == 0) {
            if (type != "IHDR" || length != 13)
                return {s.size, QStringLiteral("is a damaged PNG file (no IHDR chunk)")};
            s.size = QSize(int(std::min<quint32>(read32_be(b, at + 8), 0x7FFFFFFF)),
                           int(std::min<quint32>(read32_be(b, at + 12), 0x7FFFFFFF)));
            if (!png_header_valid(b, at + 8))
                return {s.size, damaged(QStringLiteral("its IHDR chunk is invalid"))};
            colour_type = quint8(b[at + 17]);
        } else if (type == "IHDR") {
            return {s.size, damaged(QStringLiteral("a second IHDR chunk"))};
        }
        const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        if (!std::all_of(type.begin(), type.end(), letter))
            return {s.size, damaged(QStringLiteral("a chunk type that is not four letters"))};
        // A chunk type whose first letter is upper case is one a decoder must understand.
        const bool critical = (quint8(type[0]) & 0x20) == 0;
        if (critical && type != "IHDR" && type != "PLTE" && type != "IDAT" && type != "IEND")
            return {s.size, damaged(QStringLiteral("unknown chunk %1").arg(QString::fromLatin1(type)))};
        if (type == "PLTE") {
            if (seen_palette || seen_data)
                return {s.size, damaged(QStringLiteral("misplaced PLTE chunk"))};
            if (colour_type == 3 && (length == 0 || length % 3 != 0 || length > 3 * 256))
                return {s.size, damaged(QStringLiteral("invalid palette"))};
            seen_palette = true;
        }
        if (type == "IDAT" && colour_type == 3 && !seen_palette)
            return {s.size, damaged(QStringLiteral("no palette before the image data"))};
        seen_data = seen_data || type == "IDAT";
        at += 12 + qsizetype(length);
        if (type == "IEND")
            break;
    }
    if (!seen_data)
        return {s.size, QStringLiteral("is a damaged PNG file (no image data)")};
    return s;
}

// GIF: header, screen, palette, extensions, then the first image complete to its
// last data block. Later frames are never shown and are not looked at.
structure gif_structure(const QByteArray& b)
{
    const QString truncated = QStringLiteral("is a truncated GIF file");
    if (b.size() < 13)
        return {{}, truncated};
    structure s{QSize(read16_le(b, 6), read16_le(b, 8)), {}};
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
            return {s.size, truncated};
        const quint8 kind = quint8(b[at]);
        if (kind == 0x21) { // extension: label, then data blocks
            at += 2;
            if (!skip_blocks())
                return {s.size, truncated};
        } else if (kind == 0x2C) {
            if (at + 10 > b.size())
                return {s.size, truncated};
            const QSize frame(read16_le(b, at + 5), read16_le(b, at + 7));
            s.size = s.size.expandedTo(frame);
            const quint8 flags = quint8(b[at + 9]);
            at += 10;
            if (flags & 0x80)
                at += 3 * (qsizetype(2) << (flags & 7));
            ++at; // LZW code size
            if (!skip_blocks())
                return {s.size, truncated};
            return s;
        } else {
            return {s.size, QStringLiteral("is a damaged GIF file (it holds no picture)")};
        }
    }
}

// PPM and PGM: the size from the header, comments skipped.
structure netpbm_structure(const QByteArray& b)
{
    qsizetype at = 2;
    auto number = [&]() -> qint64 {
        for (;;) {
            while (at < b.size() && QByteArrayView(" \t\n\r\f\v").contains(b[at]))
                ++at;
            if (at < b.size() && b[at] == '#') {
                while (at < b.size() && b[at] != '\n' && b[at] != '\r')
                    ++at;
                continue;
            }
            break;
        }
        qint64 value = -1;
        while (at < b.size() && b[at] >= '0' && b[at] <= '9') {
            value = std::min<qint64>((value < 0 ? 0 : value * 10) + (b[at] - '0'), 0x7FFFFFFF);
            ++at;
        }
        return value;
    };
    const qint64 width = number();
    const qint64 height = number();
    if (width < 0 || height < 0)
        return {{}, QStringLiteral("is a damaged %1 file (its header is cut short)")
                        .arg(b[1] == '2' || b[1] == '5' ? QStringLiteral("PGM") : QStringLiteral("PPM"))};
    return {QSize(int(width), int(height)), {}};
}

} // namespace

QImage load_picture(const QString& name)
{
    if (name.isEmpty())
        throw step_failure{QStringLiteral("the picture file name is empty")};
    // No file name holds a NUL; the toolkit would print a warning of its own for it.
    if (name.contains(QChar(0)))
        fail(name, QStringLiteral("holds a NUL character, which no file name can"));
    const QFileInfo info(name);
    if (!info.exists())
        fail(name, QStringLiteral("is not in the working directory"));
    if (info.isDir())
        fail(name, QStringLiteral("is a directory, not a picture file"));
    // A file far larger than any picture that can be shown is not read at all.
    if (info.size() > largest_picture_pixels * 4)
        fail(name, QStringLiteral("is %1 MB, too large for a picture").arg(info.size() >> 20));
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        fail(name, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(name, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    return decode_picture(bytes, name);
}

QImage decode_picture(const QByteArray& bytes, const QString& name)
{
    const QString readable = QStringLiteral("; Velmora reads PNG, GIF, PPM and PGM");
    if (bytes.isEmpty())
        fail(name, QStringLiteral("is an empty file") + readable);
    QString found;
    const char* format = decoder_for(bytes, &found);
    if (!format)
        fail(name, QStringLiteral("is %1").arg(found) + readable);

    const structure shape = QByteArrayView(format) == "png" ? png_structure(bytes)
        : QByteArrayView(format) == "gif"                    ? gif_structure(bytes)
                                                             : netpbm_structure(bytes);
    const QSize size = shape.size;
    if (size.width() > largest_picture_side || size.height() > largest_picture_side
        || qint64(size.width()) * size.height() > largest_picture_pixels) {
        fail(name, QStringLiteral("is %1 x %2 pixels, larger than Velmora decodes (%3 x %3 at most)")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(largest_picture_side));
    }
    if (!shape.damage.isEmpty())
        fail(name, shape.damage);

    const quiet_decoder quiet;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    // 64-bit pixels (16-bit samples) take twice the bytes of the bound above.
    reader.setAllocationLimit(int(largest_picture_pixels * 8 / (1024 * 1024)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        fail(name, QStringLiteral("is a damaged or truncated %1 file (%2)")
                       .arg(QString::fromLatin1(format).toUpper(), reader.errorString()));
    }
    return image;
}

} // namespace velmora
