#include "picture/picture_file.h"
#include "script/language.h"

#include "picture/formats.h"
#include "script/scenario.h"
#include "script/step_failure.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <string_view>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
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

// Prefixes are string views with their length, so that one holding a NUL is
// compared whole.
bool starts_with(const QByteArray& bytes, std::string_view prefix)
{
    return bytes.startsWith(QByteArrayView(prefix.data(), qsizetype(prefix.size())));
}

// The magic number of a netpbm file, then white space or a comment: netpbm's
// tools read a comment joined to the magic number.
bool is_netpbm(const QByteArray& bytes, char kind)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == kind
        && QByteArrayView(" \t\n\r\f\v#").contains(bytes[2]);
}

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
QString iso_picture_kind(const QByteArray& b, const QString& name)
{
    if (b.size() < 12 || b.mid(4, 4) != "ftyp")
        return {};
    const QByteArray brand = b.mid(8, 4);
    if (brand == "avif" || brand == "avis")
        return translate("picture file", "picture \"%1\" is an AVIF picture; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "mif1"
        || brand == "msf1")
        return translate("picture file", "picture \"%1\" is a HEIF picture; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    return {};
}

// The report on a file in a format Velmora does not read that names what it
// holds, when its first bytes tell it for certain; empty otherwise.
QString what_it_holds(const QByteArray& b, const QString& name)
{
    if (starts_with(b, "\xff\xd8\xff"sv))
        return translate("picture file", "picture \"%1\" is a JPEG picture; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    if (is_bmp(b))
        return translate("picture file", "picture \"%1\" is a BMP picture; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    if (starts_with(b, "RIFF"sv) && b.mid(8, 4) == "WEBP")
        return translate("picture file", "picture \"%1\" is a WebP picture; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    if (starts_with(b, "II*\0"sv) || starts_with(b, "MM\0*"sv))
        return translate("picture file", "picture \"%1\" is a TIFF picture; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    if (const QString iso = iso_picture_kind(b, name); !iso.isEmpty())
        return iso;
    if (is_icon(b))
        return translate("picture file", "picture \"%1\" is an icon file; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    if (is_netpbm(b, '1') || is_netpbm(b, '4'))
        return translate("picture file", "picture \"%1\" is a PBM bitmap; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    if (starts_with(b, "8BPS\0\1"sv) || starts_with(b, "8BPS\0\2"sv))
        return translate("picture file", "picture \"%1\" is a Photoshop file; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    const QByteArray start = b.left(4096);
    if (start.startsWith("<svg") || (start.startsWith("<?xml") && start.contains("<svg")))
        return translate("picture file", "picture \"%1\" is an SVG picture; Velmora reads PNG, GIF, PPM and PGM").arg(name);
    return {};
}

[[noreturn]] void fail_unread_format(const QString& name, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        refuse_picture(translate("picture file", "picture \"%1\" is an empty file; Velmora reads PNG, GIF, PPM and PGM").arg(name));
    const QString kind = what_it_holds(bytes, name);
    if (kind.isEmpty())
        refuse_picture(translate("picture file", "picture \"%1\" is not a picture Velmora reads (PNG, GIF, PPM or PGM)").arg(name));
    refuse_picture(kind);
}

// Decodes GIF, PPM and PGM with the toolkit's readers.
QImage decode_with_toolkit(const QByteArray& bytes, const QString& name, picture_format format)
{
    const char* const reader_format = format == picture_format::gif ? "gif"
        : format == picture_format::pgm                          ? "pgm"
                                                                 : "ppm";
    // The toolkit's readers take damaged files without a word, so each file
    // is looked at first.
    QByteArray readable;
    gif_layout layout;
    if (format == picture_format::gif) {
        layout = check_gif(bytes, name);
        readable = gif_for_toolkit(bytes, layout);
    } else {
        readable = check_netpbm(bytes, name);
    }

    const quiet_decoder quiet;
    QBuffer buffer;
    buffer.setData(readable);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, reader_format);
    reader.setAutoTransform(false);
    // 64-bit pixels (16-bit samples) take twice the bytes of the bound above.
    reader.setAllocationLimit(int(largest_picture_pixels * 8 / (1024 * 1024)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        refuse_picture(translate("picture file", "picture \"%1\" is a damaged or truncated %2 file (%3)")
                       .arg(name, QString::fromLatin1(reader_format).toUpper(), reader.errorString()));
    }
    // What the reader made, in case it sized the picture otherwise than its header.
    check_size(name, image.size());
    if (format == picture_format::gif)
        return shown_gif_frame(image, layout);
    return image;
}

[[noreturn]] void fail_not_regular(const QString& name)
{
    refuse_picture(translate("picture file", "picture \"%1\" is not a regular file (a device, a pipe or the like), so it is not read").arg(name));
}

// Opens a file known to be regular. On Unix it is opened without waiting and
// looked at again, so that one swapped for a pipe in between cannot block.
void open_regular(QFile& file, const QString& name, const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        refuse_picture(translate("picture file", "picture \"%1\" cannot be read: %2").arg(name, qt_error_string(errno)));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        fail_not_regular(name);
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        refuse_picture(translate("picture file", "picture \"%1\" cannot be read: %2").arg(name, file.errorString()));
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        refuse_picture(translate("picture file", "picture \"%1\" cannot be read: %2").arg(name, file.errorString()));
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
            refuse_picture(translate("picture file", "picture \"%1\" cannot be read: %2").arg(name, file.errorString()));
        if (n == 0)
            break;
        got += n;
    }
    if (got > largest_picture_file)
        fail_too_large(name);
    bytes.truncate(qsizetype(got));
    return bytes;
}

// The name of the entry that `part` finds in the folder `walked` (empty for
// the working directory, else ending in "/"), as the entry spells it: `part`
// itself where it is the entry's own name; empty when none answers to it.
QString entry_found(const QString& walked, const QString& part, folder_listings& listings)
{
#ifdef Q_OS_WIN
    // The system's own lookup, which reports the name as the folder holds it.
    // Wildcards are no file name's characters there.
    if (part.contains(QLatin1Char('*')) || part.contains(QLatin1Char('?')) || part.contains(QLatin1Char('<'))
        || part.contains(QLatin1Char('>')) || part.contains(QLatin1Char('"')))
        return {};
    const QString native = QDir::toNativeSeparators(walked + part);
    Q_UNUSED(listings);
    WIN32_FIND_DATAW data{};
    const HANDLE found = FindFirstFileW(reinterpret_cast<const wchar_t*>(native.utf16()), &data);
    if (found == INVALID_HANDLE_VALUE)
        return {};
    FindClose(found);
    return QString::fromWCharArray(data.cFileName);
#else
    // Names are the files' own here; only a name that finds nothing is
    // compared loosely with the folder's entries.
    if (QFileInfo::exists(walked + part))
        return part;
    const QString key = loose_key(part);
    if (key.isEmpty())
        return {};
    auto listed = listings.entries.find(walked);
    if (listed == listings.entries.end()) {
        listed = listings.entries.emplace(walked, std::map<QString, QString>{}).first;
        const QDir folder(walked.isEmpty() ? QStringLiteral(".") : walked);
        // In name order, the first of the entries that compare the same answers.
        for (const QString& entry : folder.entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
            listed->second.emplace(loose_key(entry), entry);
    }
    const auto found = listed->second.find(key);
    return found == listed->second.end() ? QString() : found->second;
#endif
}

} // namespace

void refuse_picture(const QString& report)
{
    throw step_failure{report};
}

void fail_too_large(const QString& name)
{
    refuse_picture(translate("picture file", "picture \"%1\" is over %2 MB, too large for a picture")
                   .arg(name, QString::number(largest_picture_file >> 20)));
}

void check_size(const QString& name, QSize size)
{
    const auto refuse = [&](const QString& report, qint64 bound) {
        refuse_picture(report.arg(name, QString::number(size.width()), QString::number(size.height()),
                                  QString::number(bound)));
    };
    if (size.width() > largest_picture_side || size.height() > largest_picture_side)
        refuse(translate("picture file", "picture \"%1\" is %2 x %3 pixels, larger than Velmora decodes (%4 pixels a side at most)"),
               largest_picture_side);
    if (qint64(size.width()) * size.height() > largest_picture_pixels)
        refuse(translate("picture file", "picture \"%1\" is %2 x %3 pixels, larger than Velmora decodes (%4 megapixels at most)"),
               largest_picture_pixels >> 20);
}

// A name that starts with ":" would be taken for one of the toolkit's built-in
// resources; pictures come from files alone.
QString picture_path(const QString& name, const QString& folder)
{
    if (!folder.isEmpty())
        return QDir(folder).filePath(name);
    return name.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + name : name;
}

QString loose_key(QString part)
{
    while (!part.isEmpty() && (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' '))))
        part.chop(1);
    return part.toCaseFolded();
}

// Windows compares a device's name with the part before the first dot (or the
// colon of a stream), without the spaces before that, in any case.
QString windows_device_named(QStringView part)
{
    qsizetype end = 0;
    while (end < part.size() && part[end] != QLatin1Char('.') && part[end] != QLatin1Char(':'))
        ++end;
    QStringView base = part.first(end);
    while (!base.isEmpty() && base.back() == QLatin1Char(' '))
        base.chop(1);
    const auto is = [&](const char* device) { return base.compare(QLatin1String(device), Qt::CaseInsensitive) == 0; };
    bool device = false;
    if (base.size() == 4 && (base.first(3).compare(QLatin1String("com"), Qt::CaseInsensitive) == 0
                             || base.first(3).compare(QLatin1String("lpt"), Qt::CaseInsensitive) == 0)) {
        const char16_t digit = base[3].unicode();
        // The superscripts of Latin-1, which Windows reads as digits there.
        device = (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    } else {
        device = is("con") || is("prn") || is("aux") || is("nul") || is("conin$") || is("conout$");
    }
    return device ? base.toString().toUpper() : QString();
}

QString windows_device_part(const QString& name)
{
    for (const QStringView part : QStringView(name).tokenize(QLatin1Char('/'))) {
        for (const QStringView piece : part.tokenize(QLatin1Char('\\'))) {
            if (!windows_device_named(piece).isEmpty())
                return piece.toString();
        }
    }
    return QString();
}

// Each part of the name is looked up in the folder the parts before it lead
// to, from where picture_path puts the name. Windows answers a device's name
// with the device, whatever the folder holds.
std::optional<QString> loosely_found_name(const QString& name, const QString& folder, folder_listings& listings)
{
    const QString path = picture_path(name, folder);
    if (name.isEmpty() || !path.endsWith(name) || !windows_device_part(name).isEmpty())
        return std::nullopt;
    QString walked = path.first(path.size() - name.size());
    QStringList spelt;
    bool loose = false;
#ifdef Q_OS_WIN
    // Either slash parts a name there.
    const QStringList parts = QDir::fromNativeSeparators(name).split(QLatin1Char('/'));
#else
    const QStringList parts = name.split(QLatin1Char('/'));
#endif
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // The root, "." and "..", and a drive are no names in a folder.
        const bool no_entry = part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
            || (i == 0 && QDir::isAbsolutePath(name) && part.endsWith(QLatin1Char(':')));
        const QString entry = no_entry ? part : entry_found(walked, part, listings);
        if (!no_entry && entry.isEmpty())
            return std::nullopt;
        loose = loose || entry != part;
        spelt.append(entry);
        walked += entry + QLatin1Char('/');
    }
    // A file named as a device is one that Windows cannot open either way.
    const auto device = [](const QString& part) { return !windows_device_named(part).isEmpty(); };
    if (!loose || std::any_of(spelt.cbegin(), spelt.cend(), device))
        return std::nullopt;
    return spelt.join(QLatin1Char('/'));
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
        throw step_failure{translate("picture file", "the picture file name is empty")};
    // No file name holds a NUL; the toolkit would print a warning of its own for it.
    if (name.contains(QChar(0)))
        refuse_picture(translate("picture file", "picture \"%1\" holds a NUL character, which no file name can").arg(name));
    const QString path = picture_path(name, folder);
    const QFileInfo info(path);
    if (!info.exists()) {
        if (const auto why = why_not_found(path)) {
            if (why->loops)
                refuse_picture(translate("picture file", "picture \"%1\" is a symbolic link that loops back on itself (or "
                                         "leads through too many links), so it finds no file").arg(name));
            refuse_picture(translate("picture file", "picture \"%1\" cannot be read: %2").arg(name, why->error));
        }
        refuse_picture(translate("picture file", "picture \"%1\" is not in the working directory").arg(name));
    }
    if (info.isDir())
        refuse_picture(translate("picture file", "picture \"%1\" is a directory, not a picture file").arg(name));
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
