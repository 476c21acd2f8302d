#include "stage/picture_file.h"

#include "stage/stage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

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

    const quiet_decoder quiet;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(int(largest_picture_pixels * 4 / (1024 * 1024)));
    const QSize size = reader.size();
    if (size.isValid()
        && (size.width() > largest_picture_side || size.height() > largest_picture_side
            || qint64(size.width()) * size.height() > largest_picture_pixels)) {
        fail(name, QStringLiteral("is %1 x %2 pixels, larger than Velmora decodes (%3 x %3 at most)")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(largest_picture_side));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        fail(name, QStringLiteral("is a damaged or truncated %1 file (%2)")
                       .arg(QString::fromLatin1(format).toUpper(), reader.errorString()));
    }
    return image;
}

} // namespace velmora
