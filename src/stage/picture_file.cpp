#include "stage/picture_file.h"

#include "stage/stage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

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

quint32 crc32(const char* data, qsizetype size, quint32 crc = 0)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// A picture's declared size and whether its file is whole. The decoders would
// take a cut-off GIF without a word and print their own lines about a broken
// PNG, so both are walked here first.
struct structure {
    QSize size;
    QString damage; // empty when whole
};

// PNG: signature, IHDR first, each chunk complete with a matching CRC, an IDAT, IEND last.
structure png_structure(const QByteArray& b)
{
    structure s;
    qsizetype at = 8;
    bool seen_data = false;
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
        }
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
