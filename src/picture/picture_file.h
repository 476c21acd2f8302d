#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>

#include <map>
#include <optional>

namespace velmora {

// The largest picture decoded, in pixels: 16384 x 16384 at most on either side
// and 64 megapixels in all (256 MB as 32-bit pixels).
constexpr int largest_picture_side = 16384;
constexpr qint64 largest_picture_pixels = qint64(64) * 1024 * 1024;
// The most bytes read from a picture file: more than any picture within the
// bounds above takes, even stored without compression.
constexpr qint64 largest_picture_file = largest_picture_pixels * 4;

// Reads and decodes a picture file named by the script, relative to `folder`
// (the working directory when it is empty), as the player would with that
// folder as its working directory; reports name the picture as the script does. The format is taken from the file's content, never from its name:
// PNG, GIF (its first frame), PPM or PGM. Only regular files are read. Throws
// step_failure with a report of what is wrong (missing, not a regular file,
// unreadable, another format, corrupt, too large).
QImage load_picture(const QString& name, const QString& folder = QString());

// The file that a picture name from the script stands for, relative to `folder`.
QString picture_path(const QString& name, const QString& folder = QString());

// A name in a folder as Windows compares names: trailing dots and spaces
// dropped, case folded ("BG.PNG." and "bg.png" are one).
QString loose_key(QString part);

// The first part of a picture name (parted at "/" and, as on Windows, at
// "\\") that Windows takes for a device in every folder: CON, PRN, AUX, NUL,
// COM1 to COM9 and LPT1 to LPT9 (also with a superscript 1, 2 or 3 for the
// digit), CONIN$ and CONOUT$, in any case, with any extension, and with the
// trailing dots and spaces that Windows drops ("aux.png", "Nul.tar.gz",
// "com1."). Empty when no part is one.
QString windows_device_part(const QString& name);
// The device that one part of a name stands for on Windows, as Windows names
// it ("AUX" for "Aux.png"); empty when the part is no device's.
QString windows_device_named(QStringView part);

// The entries of the folders that loosely_found_name has listed, by folder and
// by name as Windows compares names, kept for as long as the holder keeps
// them (one check), so that each folder is listed once.
struct folder_listings {
    std::map<QString, std::map<QString, QString>> entries;
};

// Where picture `name` finds its file only because file names there ignore
// case and trailing dots and spaces (Windows: "BG.PNG" or "bg.png." for
// bg.png), the name spelt as the files are ("bg.png"); elsewhere the player
// finds no file. Nothing when every part of the name is its file's own, or
// no file answers to it, or the name or its file's is a Windows device's,
// which finds no file there.
std::optional<QString> loosely_found_name(const QString& name, const QString& folder, folder_listings& listings);

// The format the bytes hold as the reports name it ("PNG", "GIF", "PPM",
// "PGM"), or empty when it is none that Velmora reads.
QString picture_format_name(const QByteArray& bytes);

// The same for bytes already read; `name` is used in the report only.
QImage decode_picture(const QByteArray& bytes, const QString& name);

} // namespace velmora
