#include "picture_writer.h"
#include "picture/picture_file.h"
#include "script/language.h"
#include "script/step_failure.h"
#include "support/capture.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QCoreApplication>
#include <QImageReader>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using fixtures::failure_of;
using fixtures::message_counter;
using fixtures::stderr_capture;
using velmora::step_failure;

namespace {

// What a report says after the quoted name, which is where its meaning lies:
// a word that the name holds must not count.
QString after_name(const QString& report, const QString& name)
{
    const QString prefix = QStringLiteral("picture \"%1\" ").arg(name);
    return report.startsWith(prefix) ? report.mid(prefix.size())
                                     : QStringLiteral("<report does not start with %1>").arg(prefix);
}

// Hand-made PNG files, for what the toolkit's writer does not produce.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

QByteArray be32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

quint32 read_be32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

QByteArray bytes_of(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

QByteArray png_chunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

// `scanlines` are the filtered rows (each with its filter byte), in pass order when interlaced;
// `data`, when given, is the image data as stored in place of their compressed form.
QByteArray hand_png(quint32 width, quint32 height, int colour_type, bool interlaced,
                    const QByteArray& scanlines, const QByteArray& data = QByteArray(), int depth = 8)
{
    const QByteArray header = be32(width) + be32(height)
        + bytes_of({depth, colour_type, 0, 0, interlaced ? 1 : 0});
    const QByteArray zlib_stream = qCompress(scanlines).mid(4); // drop Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header)
        + png_chunk("IDAT", data.isNull() ? zlib_stream : data) + png_chunk("IEND", {});
}

// A chunk of the given type right after the header.
QByteArray with_chunk(const QByteArray& png, const char* type)
{
    const qsizetype after_header = 8 + 12 + 13;
    return png.left(after_header) + png_chunk(type, "data") + png.mid(after_header);
}

// A colour that differs from pixel to pixel, so that a misplaced pixel shows.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 25, y * 25, 100));
    return image;
}

QByteArray interlaced_png(const QImage& image)
{
    struct pass {
        int x0, y0, dx, dy;
    };
    constexpr std::array<pass, 7> adam7{{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    QByteArray rows;
    for (const pass& p : adam7) {
        if (p.x0 >= image.width())
            continue;
        for (int y = p.y0; y < image.height(); y += p.dy) {
            rows.append(char(0));
            for (int x = p.x0; x < image.width(); x += p.dx) {
                const QColor c = image.pixelColor(x, y);
                rows.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
            }
        }
    }
    return hand_png(quint32(image.width()), quint32(image.height()), 2, true, rows);
}

// One row: a grey opaque pixel, then a transparent one.
QByteArray grey_alpha_png()
{
    return hand_png(2, 1, 4, false, bytes_of({0, 200, 255, 50, 0}));
}

QImage grey_alpha_expected()
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(200, 200, 200));
    image.setPixelColor(1, 0, Qt::transparent);
    return image;
}

QByteArray saved_as(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot write a %s fixture", format);
    return bytes;
}

QImage sixteen_bit(QColor colour)
{
    QImage image(3, 2, QImage::Format_RGBA64);
    image.fill(colour);
    return image;
}


// The pixels alone, in one format: the colour space a reader may attach from a
// gAMA chunk is never applied when drawing, so it is left out.
QImage comparable(const QImage& image)
{
    QImage pixels = image.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    pixels.setColorSpace(QColorSpace());
    return pixels;
}

// Where two pictures of one size first differ, for the failure message.
QString first_difference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgba64 p = a.pixelColor(x, y).rgba64();
            const QRgba64 q = b.pixelColor(x, y).rgba64();
            if (p != q) {
                return QStringLiteral("(%1, %2): %3,%4,%5,%6 against %7,%8,%9,%10")
                    .arg(x).arg(y)
                    .arg(p.red()).arg(p.green()).arg(p.blue()).arg(p.alpha())
                    .arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alpha());
            }
        }
    }
    return QStringLiteral("the formats: %1 against %2").arg(a.format()).arg(b.format());
}

// A PNG file whose chunks, from the header on, are built by the caller.
QByteArray png_file(const QByteArray& header, const QByteArray& chunks)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + chunks;
}

QByteArray png_header(quint32 width, quint32 height, int depth, int colour_type, bool interlaced = false)
{
    return be32(width) + be32(height) + bytes_of({depth, colour_type, 0, 0, interlaced ? 1 : 0});
}

// A PNG of the given size with one image data chunk of a few bytes: enough to
// reach the size check, which comes before any decoding.
QByteArray sized_png(quint32 width, quint32 height)
{
    return hand_png(width, height, 2, false, QByteArray(4, '\0'));
}

// The chunk of the given type with its checksum spoiled.
QByteArray with_bad_checksum(QByteArray png, const char* type)
{
    const qsizetype at = png.indexOf(QByteArray(type, 4)) - 4;
    const qsizetype length = qsizetype(read_be32(png, at));
    png[at + 8 + length] = char(png[at + 8 + length] ^ 0x55);
    return png;
}

// A chunk inserted before the image data (or after it) whose checksum is wrong.
QByteArray with_damaged_chunk(const QByteArray& png, const char* type, const QByteArray& data, bool after_data)
{
    const QByteArray chunk = with_bad_checksum(png_chunk(type, data), type);
    const qsizetype at = after_data ? png.indexOf("IEND") - 4 : png.indexOf("IDAT") - 4;
    return png.left(at) + chunk + png.mid(at);
}

QByteArray gif_of_size(int width, int height)
{
    QByteArray gif = picture_writer::gif(fixtures::solid(2, 2, Qt::red));
    gif[6] = char(width & 0xFF);
    gif[7] = char(width >> 8);
    gif[8] = char(height & 0xFF);
    gif[9] = char(height >> 8);
    return gif;
}

// A GIF of 2 x 2 whose one frame lies `top` rows down: the picture reaches to
// the frame's bottom.
QByteArray gif_with_frame_at(int top)
{
    QByteArray gif = picture_writer::gif(fixtures::solid(2, 2, Qt::red));
    const qsizetype frame = 13 + 3 * 256 + 8; // header, palette, graphic control
    if (gif[frame] != char(0x2C))
        qFatal("the writer's GIF layout changed");
    gif[frame + 3] = char(top & 0xFF);
    gif[frame + 4] = char(top >> 8);
    return gif;
}

// Hand-made GIF files of colour indices, compressed by the writer's LZW
// encoder (its GIFs of drawn pictures hold literal codes only).
QRgb gif_colour(int index) { return qRgb((index * 67) % 256, (index * 151 + 40) % 256, 255 - (index * 29) % 256); }

using picture_writer::full_table;
using picture_writer::lzw_packer;

// A GIF of one picture: a palette of 2^bits colours (gif_colour), the LZW code
// size byte and `packed` in data blocks.
QByteArray hand_gif(int width, int height, int bits, int code_size, const QByteArray& packed)
{
    std::vector<QRgb> palette;
    for (int i = 0; i < 1 << bits; ++i)
        palette.push_back(gif_colour(i));
    return picture_writer::indexed_gif(width, height, palette, code_size, packed);
}

// Colour indices below 2^bits: runs of one colour and random stretches, so
// that an encoder's table fills and its strings grow long.
std::vector<int> gif_indices(int count, int bits, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<int> indices;
    indices.reserve(size_t(count));
    while (int(indices.size()) < count) {
        const int run = int(random.bounded(1, 40));
        const bool same = random.bounded(2) == 0;
        const int colour = int(random.bounded(1 << bits));
        for (int k = 0; k < run && int(indices.size()) < count; ++k)
            indices.push_back(same ? colour : int(random.bounded(1 << bits)));
    }
    return indices;
}

QImage gif_picture(int width, int height, const std::vector<int>& indices)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, gif_colour(indices[size_t(y * width + x)]));
    return image;
}

QByteArray with_code_size(QByteArray gif, int code_size)
{
    const qsizetype frame = 13 + 3 * 256 + 8; // header, palette, graphic control
    if (gif[frame] != char(0x2C))
        qFatal("the writer's GIF layout changed");
    gif[frame + 10] = char(code_size);
    return gif;
}

// A PGM (P2, P5) or PPM (P3, P6) file of one row that holds `samples` under
// the largest value `maxval`; a raw one takes two bytes a sample past 255.
QByteArray netpbm_row(char magic, int maxval, const std::vector<int>& samples)
{
    const bool colour = magic == '3' || magic == '6';
    const bool plain = magic == '2' || magic == '3';
    QByteArray out = QByteArray("P") + magic + '\n' + QByteArray::number(qsizetype(samples.size()) / (colour ? 3 : 1))
        + " 1\n" + QByteArray::number(maxval) + '\n';
    for (const int sample : samples) {
        if (plain) {
            out += QByteArray::number(sample) + ' ';
        } else {
            if (maxval > 255)
                out += char(sample >> 8);
            out += char(sample & 0xFF);
        }
    }
    return out;
}

QImage grey_row(std::initializer_list<int> values)
{
    QImage image(int(values.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (const int v : values)
        image.setPixel(x++, 0, qRgb(v, v, v));
    return image;
}

// Big-endian TIFF and other bytes whose start tells what they are.
// The start of a JFIF file, as cameras and editors write it (made by hand: the
// toolkit built for Windows here has no JPEG writer).
QByteArray jpeg_header()
{
    return QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20) + QByteArray(32, '\0');
}
QByteArray tiff_header() { return QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray(32, '\0'); }
QByteArray icon_header()
{
    return QByteArray("\0\0\1\0\1\0", 6) + bytes_of({16, 16, 0, 0, 1, 0, 32, 0}) + QByteArray(8, '\0');
}

} // namespace

class tst_picture_file : public QObject {
    Q_OBJECT

private slots:
    void picture_files_data();
    void picture_files();
    void reports_in_japanese_data();
    void reports_in_japanese();
    void png_kinds_as_the_toolkit_reads_them_data();
    void png_kinds_as_the_toolkit_reads_them();
    void only_regular_files_are_read_data();
    void only_regular_files_are_read();
    void file_over_the_bound_is_not_read();
    void names_starting_with_a_colon_are_files();
    void pictures_from_other_encoders_data();
    void pictures_from_other_encoders();
    void gif_frames_as_browsers_show_them_data();
    void gif_frames_as_browsers_show_them();
};

void tst_picture_file::picture_files_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, dir or none
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<QString>("failure"); // what the report says after the name

    const QImage colours = gradient(9, 7);
    const QImage olive = fixtures::solid(3, 2, QColor(120, 130, 10));
    const QImage grey = fixtures::solid(3, 2, QColor(77, 77, 77));
    const QByteArray png = picture_writer::png(colours);
    const QByteArray gif = picture_writer::gif(colours);
    auto readable = [](const char* tag, const char* name, const QByteArray& bytes, const QImage& image) {
        QTest::newRow(tag) << QString::fromUtf8(name) << "file" << bytes << image << QString();
    };
    auto unreadable = [](const char* tag, const char* name, const char* kind, const QByteArray& bytes,
                         const QByteArray& failure) {
        QTest::newRow(tag) << QString::fromUtf8(name) << kind << bytes << QImage() << QString::fromUtf8(failure);
    };
    const QByteArray not_read = "is not a picture Velmora reads (PNG, GIF, PPM or PGM)";

    readable("png", "a.png", png, colours);
    readable("gif", "a.gif", gif, colours);
    readable("animated gif shows its first frame", "a.gif",
             picture_writer::gif({olive, fixtures::solid(3, 2, Qt::blue)}), olive);
    readable("ppm raw", "a.ppm", picture_writer::ppm(colours), colours);
    readable("ppm plain", "a.ppm", picture_writer::ppm(colours, true), colours);
    readable("pgm raw", "a.pgm", picture_writer::pgm(grey), grey);
    readable("pgm plain", "a.pgm", picture_writer::pgm(grey, true), grey);
    readable("16-bit png", "a.png", saved_as(sixteen_bit(QColor(10, 200, 30)), "PNG"),
             fixtures::solid(3, 2, QColor(10, 200, 30)));
    readable("interlaced png", "a.png", interlaced_png(colours), colours);
    readable("grey and alpha png", "a.png", grey_alpha_png(), grey_alpha_expected());
    readable("png named .gif", "a.gif", png, colours);
    readable("gif named .png", "a.png", gif, colours);
    readable("no extension", "picture", png, colours);

    // What the file holds is named only when its first bytes tell it for certain.
    unreadable("jpeg", "a.jpg", "file", jpeg_header(), "is a JPEG picture; Velmora reads");
    unreadable("jpeg named .png", "a.png", "file", jpeg_header(), "is a JPEG picture; Velmora reads");
    unreadable("bmp", "a.bmp", "file", saved_as(olive, "BMP"), "is a BMP picture; Velmora reads");
    unreadable("tiff", "a.tif", "file", tiff_header(), "is a TIFF picture; Velmora reads");
    unreadable("icon", "a.ico", "file", icon_header(), "is an icon file; Velmora reads");
    // The netpbm bitmap shares the family's header but is not one of the formats read.
    unreadable("pbm", "a.pbm", "file", "P1\n2 1\n0 1\n", "is a PBM bitmap; Velmora reads");
    unreadable("svg", "a.svg", "file", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n",
               "is an SVG picture; Velmora reads");
    unreadable("svg with an xml declaration", "a.svg", "file",
               "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n",
               "is an SVG picture; Velmora reads");
    unreadable("text", "a.png", "file", "just some words\n", not_read);
    unreadable("text starting with MM", "a.png", "file", "MMMM, said the cat\n", not_read);
    unreadable("text starting with BM", "a.png", "file", "BMX bikes and more words\n", not_read);
    unreadable("xml that is not svg", "a.png", "file", "<?xml version=\"1.0\"?>\n<list/>\n", not_read);
    unreadable("zeros", "a.png", "file", QByteArray(64, '\0'), not_read);
    unreadable("video with an ftyp box", "a.png", "file", QByteArray("\0\0\0\x18" "ftypisom", 12) + QByteArray(12, '\0'),
               not_read);
    unreadable("missing", "missing.png", "none", {}, "is not in the working directory");
    unreadable("directory", "folder.png", "dir", {}, "is a directory, not a picture file");
    unreadable("zero bytes", "empty.png", "file", {}, "is an empty file; Velmora reads");

    unreadable("truncated png", "cut.png", "file", png.left(png.size() / 2), "is a truncated PNG file");
    unreadable("png without its end", "cut.png", "file", png.left(png.size() - 12), "is a truncated PNG file");
    // Whole chunks with sound checksums, so that only the decoder finds the fault.
    unreadable("png with too little data", "short.png", "file",
               hand_png(9, 7, 2, false, QByteArray(28, '\0')), "is a damaged PNG file");
    unreadable("png with garbled data", "garbled.png", "file",
               hand_png(9, 7, 2, false, {}, QByteArray(40, '\x5a')), "is a damaged PNG file");
    unreadable("png with a bad row filter", "filter.png", "file",
               hand_png(2, 1, 2, false, bytes_of({9, 1, 2, 3, 4, 5, 6})), "is a damaged PNG file");
    unreadable("png of bit depth 3", "depth.png", "file",
               hand_png(2, 1, 2, false, bytes_of({0, 1, 2, 3, 4, 5, 6}), {}, 3), "is a damaged PNG file");
    unreadable("palette png without a palette", "palette.png", "file",
               hand_png(2, 1, 3, false, bytes_of({0, 0, 0})), "is a damaged PNG file");
    unreadable("png with an unknown critical chunk", "chunk.png", "file", with_chunk(png, "ZZZZ"),
               "is a damaged PNG file");
    // A chunk of no known kind that the picture does not need is passed over,
    // even when its type is not four letters.
    readable("png with a chunk type of digits", "chunk.png", with_chunk(png, "zz12"), colours);
    readable("png with an unknown ancillary chunk", "a.png", with_chunk(png, "zzZz"), colours);

    // A bad checksum on a chunk that only adds to the picture leaves that chunk
    // out; on one the picture needs, it refuses the picture.
    readable("png with a damaged comment", "a.png", with_damaged_chunk(png, "tEXt", "Comment\0hello", false),
             colours);
    readable("png with a damaged comment after the data", "a.png",
             with_damaged_chunk(png, "tEXt", "Comment\0hello", true), colours);
    readable("png with a damaged unknown ancillary chunk", "a.png",
             with_damaged_chunk(png, "zzZz", "data", false), colours);
    // Metadata, whatever its size or count, is passed over: an editor's XMP
    // packet, a camera's thousands of text notes.
    const QByteArray after_header = png.left(33);
    const QByteArray xmp = png_chunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22)
                                                 + QByteArray(24 * 1024 * 1024, 'x'));
    readable("png with a 24 MB XMP packet", "a.png", after_header + xmp + png.mid(33), colours);
    QByteArray notes;
    for (int i = 0; i < 1500; ++i)
        notes += png_chunk("tEXt", QByteArray("Comment\0note ", 13) + QByteArray::number(i));
    readable("png with 1500 text chunks", "a.png", after_header + notes + png.mid(33), colours);
    readable("png with 1500 text chunks after the data", "a.png",
             png.left(png.size() - 12) + notes + png.right(12), colours);
    unreadable("png cut inside its XMP packet", "cut.png", "file", (after_header + xmp).left(1024 * 1024),
               "is a truncated PNG file");
    unreadable("png with a damaged header", "a.png", "file", with_bad_checksum(png, "IHDR"),
               "is a damaged PNG file");
    unreadable("png with damaged image data", "a.png", "file", with_bad_checksum(png, "IDAT"),
               "is a damaged PNG file");
    unreadable("png with a damaged end", "a.png", "file", with_bad_checksum(png, "IEND"),
               "is a damaged PNG file");
    const QByteArray palette_png = png_file(png_header(2, 1, 8, 3),
                                            png_chunk("PLTE", bytes_of({255, 0, 0, 0, 0, 255}))
                                                + png_chunk("IDAT", qCompress(bytes_of({0, 0, 1})).mid(4))
                                                + png_chunk("IEND", {}));
    QImage red_blue(2, 1, QImage::Format_RGB32);
    red_blue.setPixel(0, 0, qRgb(255, 0, 0));
    red_blue.setPixel(1, 0, qRgb(0, 0, 255));
    readable("palette png", "a.png", palette_png, red_blue);
    unreadable("palette png with a damaged palette", "a.png", "file", with_bad_checksum(palette_png, "PLTE"),
               "is a damaged PNG file");

    // LZW data as encoders write it: code sizes 2 to 8, codes that grow to
    // 12 bits, a table that fills and is cleared or kept, no end code.
    struct compressed {
        const char* tag;
        int bits;
        int code_size;
        full_table when_full;
        bool with_end;
    };
    for (const compressed& c : {compressed{"gif of 2 colours compressed", 1, 2, full_table::clear, true},
                                compressed{"gif of 16 colours compressed", 4, 4, full_table::clear, true},
                                compressed{"gif compressed with a full table kept", 8, 8, full_table::keep, true},
                                compressed{"gif compressed with code size 8 for 4 colours", 2, 8, full_table::clear, true},
                                compressed{"gif compressed without an end code", 3, 3, full_table::keep, false}}) {
        const std::vector<int> indices = gif_indices(160 * 120, c.bits, quint32(c.code_size));
        readable(c.tag, "a.gif",
                 hand_gif(160, 120, c.bits, c.code_size, picture_writer::lzw_codes(indices, c.code_size, c.when_full, c.with_end)),
                 gif_picture(160, 120, indices));
    }
    // Small pictures, whose codes stay narrower than a byte: the bits after the
    // last pixel's code fill out the last byte and may hold a whole code of
    // zeros, which is padding, not a pixel.
    const auto small_gif = [&](int width, int height, int code_size, bool with_end, bool solid) {
        const int bits = code_size == 5 ? 3 : code_size; // fewer colours than the code size allows
        const std::vector<int> indices = solid ? std::vector<int>(size_t(width * height), 1)
                                               : gif_indices(width * height, bits, quint32(width * 31 + code_size));
        const QByteArray tag = QByteArray("gif of ") + QByteArray::number(width) + " x " + QByteArray::number(height)
            + ", code size " + QByteArray::number(code_size) + (with_end ? ", end code" : ", no end code")
            + (solid ? ", one colour" : ", many colours");
        readable(tag.constData(), "a.gif",
                 hand_gif(width, height, bits, code_size, picture_writer::lzw_codes(indices, code_size, full_table::clear, with_end)),
                 gif_picture(width, height, indices));
    };
    for (const QSize size : {QSize(2, 1), QSize(2, 2), QSize(4, 1), QSize(5, 1), QSize(3, 3), QSize(10, 10),
                             QSize(20, 20), QSize(31, 7), QSize(64, 48)}) {
        for (const int code_size : {2, 3, 4, 5, 8}) {
            for (const bool with_end : {true, false}) {
                small_gif(size.width(), size.height(), code_size, with_end, true);
                small_gif(size.width(), size.height(), code_size, with_end, false);
            }
        }
    }
    // Pixel data cut off or garbled: the toolkit's reader would show what it
    // decoded and black for the rest.
    const std::vector<int> ten = gif_indices(10, 8, 7);
    unreadable("gif whose pixel data ends after 10 pixels", "cut.gif", "file",
               hand_gif(100, 100, 8, 8, picture_writer::lzw_codes(ten, 8, full_table::clear)),
               "is a damaged GIF file (its pixel data stops after 10 of its 10000 pixels)");
    unreadable("gif whose pixel data ends after 10 pixels without an end code", "cut.gif", "file",
               hand_gif(100, 100, 8, 8, picture_writer::lzw_codes(ten, 8, full_table::clear, false)),
               "is a damaged GIF file (its pixel data stops after 10 of its 10000 pixels)");
    // Padding is no more than the rest of the last byte: a pixel short is still
    // short, and pixels in bytes of their own past the picture are still too many.
    const std::vector<int> solid_399(399, 1);
    unreadable("gif of 20 x 20 whose pixel data ends a pixel short", "cut.gif", "file",
               hand_gif(20, 20, 2, 2, picture_writer::lzw_codes(solid_399, 2, full_table::clear)),
               "is a damaged GIF file (its pixel data stops after 399 of its 400 pixels)");
    for (const bool with_end : {true, false}) {
        const QByteArray tag = QByteArray("gif of 2 x 2 whose pixel data gives 12 pixels")
            + (with_end ? "" : " without an end code");
        unreadable(tag.constData(), "long.gif", "file",
                   hand_gif(2, 2, 2, 2, picture_writer::lzw_codes(gif_indices(12, 2, 3), 2, full_table::clear, with_end)),
                   "is a damaged GIF file (its pixel data holds more than its 4 pixels)");
    }
    lzw_packer zero_byte_past;
    for (const int code : {4, 1, 1, 1, 1})
        zero_byte_past.put(code, 3);
    unreadable("gif of 2 x 2 with a byte of zeros past its padding", "long.gif", "file",
               hand_gif(2, 2, 2, 2, zero_byte_past.bytes() + '\0'),
               "is a damaged GIF file (its pixel data holds more than its 4 pixels)");
    unreadable("gif with no pixel data", "cut.gif", "file", hand_gif(100, 100, 8, 8, {}),
               "is a damaged GIF file (its pixel data stops after 0 of its 10000 pixels)");
    unreadable("gif with pixels past its size", "long.gif", "file",
               hand_gif(100, 100, 8, 8, picture_writer::lzw_codes(gif_indices(10001, 8, 7), 8, full_table::clear)),
               "is a damaged GIF file (its pixel data holds more than its 10000 pixels)");
    QRandomGenerator noise_source(21);
    // A short stretch of noise: the toolkit's reader shows it as a black square.
    QByteArray noise(1000, '\0');
    for (char& byte : noise)
        byte = char(noise_source.bounded(256));
    unreadable("gif whose pixel data is noise", "noise.gif", "file", hand_gif(100, 100, 8, 8, noise),
               "is a damaged GIF file (its pixel data");
    lzw_packer undefined;
    for (const int code : {256, 5, 300})
        undefined.put(code, 9);
    unreadable("gif with a code before it is defined", "bad.gif", "file", hand_gif(100, 100, 8, 8, undefined.bytes()),
               "is a damaged GIF file (its pixel data is garbled: code 300 comes before it is defined)");
    lzw_packer repeat_first;
    for (const int code : {256, 258})
        repeat_first.put(code, 9);
    unreadable("gif that repeats a string before any", "bad.gif", "file",
               hand_gif(100, 100, 8, 8, repeat_first.bytes()),
               "is a damaged GIF file (its pixel data is garbled: code 258 comes before it is defined)");
    for (const int code_size : {0, 1, 9, 12}) {
        const QByteArray tag = "gif with LZW code size " + QByteArray::number(code_size);
        unreadable(tag.constData(), "size.gif", "file", with_code_size(gif, code_size),
                   "is a damaged GIF file (its LZW code size is " + QByteArray::number(code_size)
                       + "; GIF allows 2 to 8)");
    }
    // Only the first picture is shown, and only it is looked at.
    QByteArray cut_second = picture_writer::gif({olive, fixtures::solid(3, 2, Qt::blue)});
    const qsizetype second = cut_second.lastIndexOf(QByteArray("\x2C\0\0\0\0", 5));
    cut_second = cut_second.left(second + 11) + QByteArray("\x02\x00\x01\x00\x3B", 5);
    readable("animated gif with a garbled second picture", "a.gif", cut_second, olive);

    unreadable("truncated gif", "cut.gif", "file", gif.left(gif.size() / 2), "is a truncated GIF file");
    unreadable("header only gif", "cut.gif", "file", gif.left(13), "is a truncated GIF file");
    unreadable("truncated ppm", "cut.ppm", "file", picture_writer::ppm(colours).left(30),
               "is a damaged or truncated PPM file");
    unreadable("cut ppm header", "cut.ppm", "file", "P6\n9", "is a damaged PPM file (its header is cut short)");
    // A size that is no number says so, cut short or not.
    unreadable("ppm with a negative width", "a.ppm", "file", "P3\n-2 2\n255\n1 2 3 4 5 6\n1 2 3 4 5 6\n",
               "is a damaged PPM file (its width is \"-2\", not a whole number from 1 up)");
    unreadable("raw pgm with a negative height", "a.pgm", "file", "P5 3 -1 255\n",
               "is a damaged PGM file (its height is \"-1\", not a whole number from 1 up)");
    unreadable("ppm with a word for its height", "a.ppm", "file", "P6\n2 tall\n255\n",
               "is a damaged PPM file (its height is \"tall\", not a whole number from 1 up)");
    unreadable("ppm with a plus sign", "a.ppm", "file", "P6 +2 1 255\n\1\2\3\1\2\3",
               "is a damaged PPM file (its width is \"+2\", not a whole number from 1 up)");
    unreadable("pgm cut after its width and a comment", "a.pgm", "file", "P2 2 # the height follows\n",
               "is a damaged PGM file (its header is cut short)");

    // Samples may use the whole range up to the largest value the header
    // gives; one past it breaks the format and is refused, never wrapped round.
    readable("pgm raw up to its largest value", "a.pgm", netpbm_row('5', 100, {0, 50, 100}), grey_row({0, 127, 255}));
    readable("pgm plain up to its largest value", "a.pgm", netpbm_row('2', 100, {0, 50, 100}),
             grey_row({0, 127, 255}));
    readable("pgm raw of 16 bits up to its largest value", "a.pgm", netpbm_row('5', 1000, {0, 1000}),
             grey_row({0, 255}));
    readable("ppm raw of 16 bits up to its largest value", "a.ppm", netpbm_row('6', 1000, {1000, 0, 1000}),
             fixtures::solid(1, 1, QColor(255, 0, 255)));
    // Comments as netpbm's tools read them: one right after the largest value
    // ends the header at its line end (a carriage return or a line feed,
    // whichever comes first), and one may be joined to the magic number.
    const QByteArray fifteens(1600, '\x0f');
    const QImage white_40 = fixtures::solid(40, 40, Qt::white);
    readable("pgm with a comment right after its largest value", "a.pgm",
             "P5\n40 40\n15#made by hand\n" + fifteens, white_40);
    readable("pgm with a comment right after its largest value, ended by a carriage return", "a.pgm",
             "P5\n40 40\n15#made by hand\r" + fifteens, white_40);
    readable("pgm with a comment right after its largest value, ended by CR LF", "a.pgm",
             QByteArray("P5\n2 1\n15#made by hand\r\n\x03"), grey_row({170, 51}));
    readable("ppm of 16 bits with a comment right after its largest value", "a.ppm",
             "P6\n1 1\n1000#made by hand\n" + bytes_of({0x03, 0xE8, 0, 0, 0x03, 0xE8}),
             fixtures::solid(1, 1, QColor(255, 0, 255)));
    readable("pgm with a comment joined to its magic number", "a.pgm", "P5#made by hand\n40 40\n15\n" + fifteens,
             white_40);
    readable("ppm with a comment joined to its magic number", "a.ppm", "P6#made by hand\n1 1\n255\n\x0a\x14\x1e",
             fixtures::solid(1, 1, QColor(10, 20, 30)));
    readable("pgm plain with a comment joined to its magic number", "a.pgm", "P2#made by hand\n2 1 15 3 4\n",
             grey_row({51, 68}));
    readable("pgm with a comment in its header ended by a carriage return", "a.pgm",
             "P5\n#made by hand\r2 1\n15\n\x03\x04", grey_row({51, 68}));
    // Among plain samples too, a comment ends at a carriage return: the
    // numbers after it on the same line are samples.
    readable("pgm plain with a comment among its samples ended by a carriage return", "a.pgm",
             "P2\n3 1\n15\n3 #made by hand\r4 5\n", grey_row({51, 68, 85}));
    readable("pgm plain with a comment among its samples ended by a carriage return, no line feed after", "a.pgm",
             "P2\n3 1\n15\n3 #made by hand\r4 5", grey_row({51, 68, 85}));
    readable("pgm plain with comments among its samples ended by CR LF and by LF", "a.pgm",
             "P2\n3 1\n15\n3#one\r\n4 # two\n5#three", grey_row({51, 68, 85}));
    readable("ppm plain with a comment among its samples ended by a carriage return", "a.ppm",
             "P3\n1 1\n255\n10 #made by hand\r20 30\n", fixtures::solid(1, 1, QColor(10, 20, 30)));
    const auto over_maxval = [](const char* format, int sample, int maxval) {
        return QStringLiteral("is a damaged %1 file (it holds a sample of %2, over the largest value its header "
                              "allows, %3)")
            .arg(QLatin1String(format))
            .arg(sample)
            .arg(maxval)
            .toUtf8();
    };
    unreadable("pgm raw with samples over its largest value", "a.pgm", "file", netpbm_row('5', 100, {150, 200}),
               over_maxval("PGM", 150, 100));
    unreadable("pgm plain with a sample over its largest value after a comment ended by a carriage return",
               "a.pgm", "file", "P2\n2 1\n15\n3 #made by hand\r16\n", over_maxval("PGM", 16, 15));
    unreadable("pgm plain with samples over its largest value", "a.pgm", "file", netpbm_row('2', 100, {100, 150, 200}),
               over_maxval("PGM", 150, 100));
    unreadable("ppm raw with a sample over its largest value", "a.ppm", "file",
               netpbm_row('6', 100, {10, 20, 30, 40, 50, 101}), over_maxval("PPM", 101, 100));
    unreadable("ppm plain with a sample over its largest value", "a.ppm", "file",
               netpbm_row('3', 100, {10, 20, 30, 40, 50, 101}), over_maxval("PPM", 101, 100));
    unreadable("pgm raw of 16 bits with a sample over its largest value", "a.pgm", "file",
               netpbm_row('5', 1000, {1000, 1001}), over_maxval("PGM", 1001, 1000));
    unreadable("ppm raw of 16 bits with a sample over its largest value", "a.ppm", "file",
               netpbm_row('6', 1000, {0, 0, 0, 0, 65535, 0}), over_maxval("PPM", 65535, 1000));
    unreadable("pgm with a comment right after its largest value and a sample over it", "a.pgm", "file",
               "P5\n2 1\n15#made by hand\n\x03\x10", over_maxval("PGM", 16, 15));
    unreadable("pgm with a comment joined to its magic number and a sample over its largest value", "a.pgm", "file",
               "P5#made by hand\n2 1\n15\n\x03\x10", over_maxval("PGM", 16, 15));
    unreadable("pgm with a comment joined to its magic number and no more", "a.pgm", "file", "P5#made by hand\n",
               "is a damaged PGM file (its header is cut short)");
    unreadable("ppm with a comment joined to its magic number, cut short", "a.ppm", "file",
               "P6#made by hand\n2 1\n255\n\x01\x02\x03", "is a damaged or truncated PPM file");

    // The size bounds: each report names the bound that refused the picture.
    const auto side_bound = [](int width, int height) {
        return QStringLiteral("is %1 x %2 pixels, larger than Velmora decodes (16384 pixels a side at most)")
            .arg(width).arg(height).toUtf8();
    };
    const auto pixel_bound = [](int width, int height) {
        return QStringLiteral("is %1 x %2 pixels, larger than Velmora decodes (64 megapixels at most)")
            .arg(width).arg(height).toUtf8();
    };
    auto ppm_of_size = [](int width, int height) {
        return QByteArray("P6\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n"
            + QByteArray(64, '\x7f');
    };
    unreadable("png of 100000 x 100000", "huge.png", "file", sized_png(100000, 100000),
               side_bound(100000, 100000));
    unreadable("png 16385 wide", "wide.png", "file", sized_png(16385, 1), side_bound(16385, 1));
    unreadable("png 16385 high", "high.png", "file", sized_png(1, 16385), side_bound(1, 16385));
    unreadable("png of 8300 x 8300", "big.png", "file", sized_png(8300, 8300), pixel_bound(8300, 8300));
    unreadable("gif 20000 wide", "wide.gif", "file", gif_of_size(20000, 2), side_bound(20000, 2));
    unreadable("gif of 8300 x 8300", "big.gif", "file", gif_of_size(8300, 8300), pixel_bound(8300, 8300));
    unreadable("gif with its frame far down", "far.gif", "file", gif_with_frame_at(20000), side_bound(2, 20002));
    unreadable("ppm of 100000 x 100000", "huge.ppm", "file", ppm_of_size(100000, 100000),
               side_bound(100000, 100000));
    unreadable("ppm of 8300 x 8300", "big.ppm", "file", ppm_of_size(8300, 8300), pixel_bound(8300, 8300));

    // A name is the script's own text: one that looks like the placeholders of
    // the report it fills stays as it is, and so do the numbers after it.
    unreadable("size report on a name holding %2 and %3", "100%2 of %3.ppm", "file", ppm_of_size(100000, 100000),
               side_bound(100000, 100000));
    unreadable("pgm report on a name holding %3", "%3.pgm", "file", netpbm_row('5', 100, {150, 200}),
               over_maxval("PGM", 150, 100));
    unreadable("gif report on a name holding %2", "%2.gif", "file", with_code_size(gif, 12),
               "is a damaged GIF file (its LZW code size is 12; GIF allows 2 to 8)");
    unreadable("missing, its name holding %1", "%1.png", "none", {}, "is not in the working directory");
}

void tst_picture_file::picture_files()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, expected);
    QFETCH(QString, failure);

    fixtures::play_folder folder;
    if (kind == "file")
        folder.write(name, bytes);
    else if (kind == "dir")
        QVERIFY(QDir(folder.path()).mkdir(name));

    QImage image;
    std::optional<QString> report;
    {
        // A failure is told in its report alone: the decoders add no lines of their own.
        stderr_capture errors;
        const message_counter messages;
        report = failure_of([&] { image = velmora::load_picture(name); });
        QVERIFY2(message_counter::counted == 0, qPrintable(message_counter::last));
        QCOMPARE(errors.text(), QByteArray());
    }

    if (failure.isEmpty()) {
        QVERIFY2(!report, qPrintable(report.value_or(QString())));
        QCOMPARE(comparable(image), comparable(expected));
    } else {
        QVERIFY(report);
        QVERIFY2(!report->contains(QLatin1Char('\n')), qPrintable(*report));
        const QString said = after_name(*report, name);
        QVERIFY2(said.startsWith(failure), qPrintable(said));
    }
}

namespace {

// Rows of random samples for a PNG, each with its filter byte, in pass order
// when interlaced. The first row is unfiltered, so that its first pixel is the
// colour stored: a transparent colour set to it is sure to appear.
QByteArray random_rows(int width, int height, int bits_per_pixel, bool interlaced, QRandomGenerator& random)
{
    struct pass {
        int x0, y0, dx, dy;
    };
    const std::array<pass, 7> adam7{{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    const std::array<pass, 1> whole{{{0, 0, 1, 1}}};
    QByteArray rows;
    bool first = true;
    for (const pass& p : interlaced ? std::vector<pass>(adam7.begin(), adam7.end())
                                    : std::vector<pass>(whole.begin(), whole.end())) {
        const int columns = (width - p.x0 + p.dx - 1) / p.dx;
        const int lines = (height - p.y0 + p.dy - 1) / p.dy;
        if (columns <= 0 || lines <= 0)
            continue;
        const int row_bytes = (columns * bits_per_pixel + 7) / 8;
        for (int y = 0; y < lines; ++y) {
            rows.append(char(first ? 0 : random.bounded(5)));
            first = false;
            for (int i = 0; i < row_bytes; ++i)
                rows.append(char(random.bounded(256)));
        }
    }
    return rows;
}

} // namespace

void tst_picture_file::png_kinds_as_the_toolkit_reads_them_data()
{
    QTest::addColumn<int>("colour_type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<bool>("transparent_colour"); // a tRNS chunk

    struct kind {
        const char* name;
        int colour_type;
        std::vector<int> depths;
    };
    const kind kinds[] = {{"grey", 0, {1, 2, 4, 8, 16}},
                          {"rgb", 2, {8, 16}},
                          {"palette", 3, {1, 2, 4, 8}},
                          {"grey+alpha", 4, {8, 16}},
                          {"rgba", 6, {8, 16}}};
    for (const kind& k : kinds) {
        for (const int depth : k.depths) {
            for (const bool interlaced : {false, true}) {
                const bool alpha_channel = k.colour_type == 4 || k.colour_type == 6;
                for (const bool trns : alpha_channel ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
                    const QByteArray tag = QByteArray(k.name) + ' ' + QByteArray::number(depth) + "-bit"
                        + (interlaced ? " interlaced" : "") + (trns ? " with tRNS" : "");
                    QTest::newRow(tag.constData()) << k.colour_type << depth << interlaced << trns;
                }
            }
        }
    }
}

void tst_picture_file::png_kinds_as_the_toolkit_reads_them()
{
    QFETCH(int, colour_type);
    QFETCH(int, depth);
    QFETCH(bool, interlaced);
    QFETCH(bool, transparent_colour);

    const int width = 13;
    const int height = 11;
    const int channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    QRandomGenerator random(quint32(colour_type * 1000 + depth * 10 + interlaced));
    const QByteArray rows = random_rows(width, height, channels * depth, interlaced, random);

    QByteArray chunks = png_chunk("gAMA", be32(45455));
    if (colour_type == 3) {
        QByteArray palette;
        for (int i = 0; i < (1 << depth); ++i)
            palette.append(char(random.bounded(256))).append(char(random.bounded(256))).append(char(random.bounded(256)));
        chunks += png_chunk("PLTE", palette);
    }
    if (transparent_colour) {
        QByteArray trns;
        if (colour_type == 3) {
            for (int i = 0; i < (1 << depth) / 2 + 1; ++i)
                trns.append(char(random.bounded(256)));
        } else {
            // The first pixel's samples, as stored, two bytes each.
            const int sample_count = colour_type == 2 ? 3 : 1;
            for (int s = 0; s < sample_count; ++s) {
                int value = 0;
                if (depth == 16)
                    value = quint8(rows[1 + 2 * s]) << 8 | quint8(rows[2 + 2 * s]);
                else if (depth == 8)
                    value = quint8(rows[1 + s]);
                else
                    value = quint8(rows[1]) >> (8 - depth);
                trns += bytes_of({value >> 8, value & 0xFF});
            }
        }
        chunks += png_chunk("tRNS", trns);
    }
    chunks += png_chunk("IDAT", qCompress(rows).mid(4)) + png_chunk("IEND", {});
    const QByteArray png = png_file(png_header(width, height, depth, colour_type, interlaced), chunks);

    // The toolkit's reader gets the alpha of a 16-bit RGB picture with a
    // transparent colour wrong: that one is read without the colour, and its
    // first pixel, which has the colour, is made transparent.
    const bool reader_fault = colour_type == 2 && depth == 16 && transparent_colour;
    const QByteArray readable_png = reader_fault ? QByteArray(png).remove(png.indexOf("tRNS") - 4, 12 + 6) : png;
    QBuffer buffer;
    buffer.setData(readable_png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage expected;
    QVERIFY2(reader.read(&expected), qPrintable(reader.errorString()));
    if (reader_fault) {
        expected = expected.convertToFormat(QImage::Format_RGBA64);
        expected.setPixelColor(0, 0, Qt::transparent);
    }

    QImage image;
    const std::optional<QString> report = failure_of([&] { image = velmora::decode_picture(png, "a.png"); });
    QVERIFY2(!report, qPrintable(report.value_or(QString())));
    QCOMPARE(image.size(), expected.size());
    QCOMPARE(image.hasAlphaChannel(), expected.hasAlphaChannel());
    QVERIFY2(comparable(image) == comparable(expected),
             qPrintable(first_difference(comparable(image), comparable(expected))));
}

void tst_picture_file::only_regular_files_are_read_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("make"); // link:TARGET, fifo or nothing for a name used as it is

    QTest::newRow("link to /dev/zero") << "zero.png" << "link:/dev/zero";
    QTest::newRow("link to /dev/urandom") << "noise.png" << "link:/dev/urandom";
    QTest::newRow("link to /dev/null") << "null.png" << "link:/dev/null";
    QTest::newRow("/dev/zero by name") << "/dev/zero" << QString();
    QTest::newRow("named pipe") << "pipe.png" << "fifo";
}

// A device or pipe may never end, or never answer: it is one report, at once.
void tst_picture_file::only_regular_files_are_read()
{
#ifdef Q_OS_WIN
    QSKIP("devices, links and named pipes are made here with Unix calls");
#else
    QFETCH(QString, name);
    QFETCH(QString, make);

    fixtures::play_folder folder;
    if (make.startsWith("link:"))
        QVERIFY(QFile::link(make.mid(5), folder.file(name)));
    else if (make == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(folder.file(name)).constData(), 0600), 0);

    const std::optional<QString> report = failure_of([&] { velmora::load_picture(name); });
    QVERIFY(report);
    QCOMPARE(after_name(*report, name),
             QStringLiteral("is not a regular file (a device, a pipe or the like), so it is not read"));
#endif
}

// A file that claims more than any picture takes is refused without being read.
void tst_picture_file::file_over_the_bound_is_not_read()
{
    fixtures::play_folder folder;
    QFile file(folder.file("big.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(picture_writer::png(gradient(9, 7))) > 0);
    QVERIFY(file.resize(qint64(300) << 20)); // sparse where the file system allows
    file.close();

    const std::optional<QString> report = failure_of([&] { velmora::load_picture("big.png"); });
    QVERIFY(report);
    QCOMPARE(after_name(*report, "big.png"), QStringLiteral("is over 256 MB, too large for a picture"));
}

// The toolkit takes a name starting with ":" for one of its built-in resources;
// a script's picture comes from the working directory all the same.
void tst_picture_file::names_starting_with_a_colon_are_files()
{
    fixtures::play_folder folder;
    const QString resource = QStringLiteral(":/velmora_test/resource_picture.ppm");
    QVERIFY2(QFile::exists(resource), "the resource compiled into this test is missing");

    std::optional<QString> report = failure_of([&] { velmora::load_picture(resource); });
    QVERIFY2(report, "a built-in resource was read as a picture");
    QCOMPARE(after_name(*report, resource), QStringLiteral("is not in the working directory"));

#ifndef Q_OS_WIN // no file name holds ":" there
    const QImage picture = gradient(4, 3);
    // Spelled out: the toolkit's own path joining takes ":/..." for a resource too.
    QVERIFY(QDir().mkpath(folder.path() + "/:/velmora_test"));
    QVERIFY(picture_writer::save(picture_writer::png(picture), folder.path() + '/' + resource));
    QImage image;
    report = failure_of([&] { image = velmora::load_picture(resource); });
    QVERIFY2(!report, qPrintable(report.value_or(QString())));
    QCOMPARE(comparable(image), comparable(picture));
#endif
}

namespace {

// Where the first image descriptor of a GIF file lies, past its palette and
// extensions.
qsizetype gif_image_descriptor(const QByteArray& gif)
{
    qsizetype at = 13;
    if (quint8(gif[10]) & 0x80)
        at += 3 * (qsizetype(2) << (quint8(gif[10]) & 7));
    while (gif[at] == '\x21') {
        at += 2;
        while (gif[at] != '\0')
            at += quint8(gif[at]) + 1;
        ++at;
    }
    if (gif[at] != '\x2C')
        qFatal("no image descriptor where one was looked for");
    return at;
}

// The GIF with its picture one row taller than its pixel data fills.
QByteArray one_row_taller(QByteArray gif)
{
    const qsizetype at = gif_image_descriptor(gif) + 7;
    const int height = quint8(gif[at]) | quint8(gif[at + 1]) << 8;
    gif[at] = char((height + 1) & 0xFF);
    gif[at + 1] = char((height + 1) >> 8);
    return gif;
}

// The PPM or PGM file with the largest value in its header one less than it
// was: the file's white samples are then over it.
QByteArray largest_value_one_less(const QByteArray& netpbm, qint64* maxval)
{
    // magic, width, height, then the largest value; no comments in these files
    qsizetype at = 2;
    for (int number = 0; number < 3; ++number) {
        while (!std::isdigit(quint8(netpbm[at])))
            ++at;
        const qsizetype start = at;
        while (std::isdigit(quint8(netpbm[at])))
            ++at;
        if (number == 2) {
            *maxval = netpbm.mid(start, at - start).toLongLong();
            return netpbm.left(start) + QByteArray::number(*maxval - 1) + netpbm.mid(at);
        }
    }
    return {};
}

// The picture tests/support/pictures/make.sh draws: a pattern of `colours`
// colours, white first, the one that each file there was made from.
QColor drawn_pattern_colour(int x, int y, int colours)
{
    const int i = (x / 3 + y * 5 + (x * y) % 7) % colours;
    if (i == 0)
        return QColor(255, 255, 255);
    return QColor((i * 67) % 256, (i * 151 + 40) % 256, 255 - (i * 29) % 256);
}

// What a file of that folder is known to hold, sample by sample, in 8-bit
// units and unrounded: the drawn pattern, or for a PGM its grey as the
// producer weights the colours (netpbm Rec. 601, ImageMagick Rec. 709).
struct known_picture {
    QSize size;
    int colours = 0;
    bool grey = false;
    bool rec_709 = false;

    std::array<double, 3> samples(int x, int y) const
    {
        const QColor c = drawn_pattern_colour(x, y, colours);
        if (!grey)
            return {double(c.red()), double(c.green()), double(c.blue())};
        const double luma = rec_709 ? 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue()
                                    : 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
        return {luma, luma, luma};
    }
};

// The pattern a file was made from, by its name (producer_WIDTHxHEIGHT_COLOURS,
// the PPM and PGM files of 16 colours without the count).
known_picture known_picture_of(const QString& file)
{
    const QRegularExpression form(QStringLiteral("^([a-z]+)_(\\d+)x(\\d+)(?:_(\\d+))?"));
    const QRegularExpressionMatch match = form.match(file);
    if (!match.hasMatch())
        qFatal("no pattern size in the name %s", qPrintable(file));
    known_picture known;
    known.size = QSize(match.captured(2).toInt(), match.captured(3).toInt());
    known.colours = file.endsWith(".gif") ? match.captured(4).toInt() : 16;
    known.grey = file.endsWith(".pgm");
    known.rec_709 = match.captured(1) == "imagemagick";
    return known;
}

// How far a decoded sample may be from the known one, in 8-bit units: none
// for 8-bit colours, which every encoder keeps; one step of the file's own
// scale, and at least 1, where its largest value is other than 255; and 1
// more for a grey, which each producer rounds its own way.
double sample_tolerance(const known_picture& known, qint64 maxval)
{
    const double rescaled = maxval == 255 ? 0 : std::max(1.0, 255.0 / double(maxval));
    return rescaled + (known.grey ? 1 : 0);
}

// Where a decoded picture first strays from what its file is known to hold,
// or empty.
QString first_stray_sample(const QImage& decoded, const known_picture& known, double tolerance)
{
    const QImage pixels = decoded.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < known.size.height(); ++y) {
        for (int x = 0; x < known.size.width(); ++x) {
            const QRgba64 p = reinterpret_cast<const QRgba64*>(pixels.constScanLine(y))[x];
            const std::array<double, 3> got = {p.red() / 257.0, p.green() / 257.0, p.blue() / 257.0};
            const std::array<double, 3> want = known.samples(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(got[c] - want[c]) > tolerance + 0.5 || p.alpha() != 0xFFFF) {
                    return QStringLiteral("(%1, %2): %3,%4,%5 alpha %6 against %7,%8,%9")
                        .arg(x).arg(y)
                        .arg(got[0]).arg(got[1]).arg(got[2]).arg(p.alpha())
                        .arg(want[0]).arg(want[1]).arg(want[2]);
                }
            }
        }
    }
    return {};
}

// The largest value in a PPM or PGM header without comments; 255 for a GIF.
qint64 maxval_of(const QByteArray& bytes)
{
    if (bytes.startsWith("GIF"))
        return 255;
    qint64 maxval = 0;
    largest_value_one_less(bytes, &maxval);
    return maxval;
}

// The file with a comment after its magic number, as GIMP writes one.
QByteArray with_gimp_comment(const QByteArray& netpbm)
{
    return netpbm.left(3) + "# Created by GIMP version 2.10.34 PNM plug-in\n" + netpbm.mid(3);
}

} // namespace

// Pictures written by other programs' encoders (tests/support/pictures,
// make.sh there tells how): each shows the pattern it was made from, and the
// same file made damaged is refused, so that a stricter check cannot refuse
// a good picture unseen.
void tst_picture_file::pictures_from_other_encoders_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure"); // empty for a picture that shows

    const QDir folder(QStringLiteral(VELMORA_TEST_PICTURES));
    const QStringList files = folder.entryList({"*.gif", "*.pgm", "*.ppm"}, QDir::Files, QDir::Name);
    QVERIFY2(files.size() > 50, qPrintable(folder.path()));
    for (const QString& file : files) {
        QFile input(folder.filePath(file));
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray bytes = input.readAll();
        QTest::newRow(qPrintable(file)) << file << bytes << QString();
        if (file.endsWith(".gif")) {
            QTest::newRow(qPrintable(file + ", one row taller")) << file << one_row_taller(bytes)
                << QStringLiteral("is a damaged GIF file (its pixel data stops after ");
        } else {
            qint64 maxval = 0;
            const QByteArray lowered = largest_value_one_less(bytes, &maxval);
            QTest::newRow(qPrintable(file + ", largest value one less")) << file << lowered
                << QStringLiteral("is a damaged %1 file (it holds a sample of %2, over the largest value its "
                                  "header allows, %3)")
                       .arg(file.right(3).toUpper())
                       .arg(maxval)
                       .arg(maxval - 1);
            // None of the producers above writes a comment; GIMP writes one
            // after the magic number, so that is made here.
            QTest::newRow(qPrintable(file + ", with a comment as GIMP writes")) << file << with_gimp_comment(bytes)
                << QString();
        }
    }
}

void tst_picture_file::pictures_from_other_encoders()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);

    QImage image;
    const std::optional<QString> report = failure_of([&] { image = velmora::decode_picture(bytes, file); });
    if (!failure.isEmpty()) {
        QVERIFY(report);
        QVERIFY2(after_name(*report, file).startsWith(failure), qPrintable(*report));
        return;
    }
    QVERIFY2(!report, qPrintable(report.value_or(QString())));
    const known_picture known = known_picture_of(file);
    QCOMPARE(image.size(), known.size);
    // The largest value is read from the file as the producer wrote it.
    QFile original(QDir(QStringLiteral(VELMORA_TEST_PICTURES)).filePath(file));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const double tolerance = sample_tolerance(known, maxval_of(original.readAll()));
    const QString stray = first_stray_sample(image, known, tolerance);
    QVERIFY2(stray.isEmpty(), qPrintable(stray));
}

namespace {

// Colour indices of a frame, row by row: a colour for each row and column,
// so that a row out of place shows.
std::vector<int> frame_indices(int width, int height)
{
    std::vector<int> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back((y * 5 + x * 3 + 1) % 16);
    return indices;
}

// The rows of an interlaced GIF frame in the order they are stored.
std::vector<int> interlaced_order(const std::vector<int>& indices, int width, int height)
{
    std::vector<int> stored;
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : passes)
        for (int y = pass[0]; y < height; y += pass[1])
            stored.insert(stored.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
    return stored;
}

// A GIF of one frame of 16 colours (gif_colour) with no transparent colour:
// the frame placed at `frame` on a screen of `screen`, the background colour index 2,
// stored interlaced when asked.
QByteArray placed_gif(QSize screen, QRect frame, bool interlaced)
{
    const std::vector<int> indices = frame_indices(frame.width(), frame.height());
    QByteArray gif = hand_gif(frame.width(), frame.height(), 4, 4,
                              picture_writer::lzw_codes(interlaced ? interlaced_order(indices, frame.width(),
                                                                                       frame.height())
                                                                   : indices,
                                                        4));
    const auto put16 = [&gif](qsizetype at, int value) {
        gif[at] = char(value & 0xFF);
        gif[at + 1] = char(value >> 8);
    };
    put16(6, screen.width());
    put16(8, screen.height());
    gif[11] = 2; // background colour
    const qsizetype descriptor = gif_image_descriptor(gif);
    put16(descriptor + 1, frame.left());
    put16(descriptor + 3, frame.top());
    if (interlaced)
        gif[descriptor + 9] = char(gif[descriptor + 9] | 0x40);
    return gif;
}

// What a browser shows of it: the frame whole, in place, on a canvas as large
// as the screen and the frame together, transparent where the frame is not.
QImage placed_frame(QSize screen, QRect frame)
{
    QImage image(screen.expandedTo(QSize(frame.right() + 1, frame.bottom() + 1)), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const std::vector<int> indices = frame_indices(frame.width(), frame.height());
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            image.setPixel(frame.left() + x, frame.top() + y, gif_colour(indices[size_t(y * frame.width() + x)]));
    return image;
}

} // namespace

void tst_picture_file::gif_frames_as_browsers_show_them_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("expected");

    struct placed {
        const char* tag;
        QSize screen;
        QRect frame;
        bool interlaced;
    };
    const placed cases[] = {
        {"frame that covers its screen", {6, 5}, {0, 0, 6, 5}, false},
        {"frame of 100 x 100 on a screen of 50 x 50", {50, 50}, {0, 0, 100, 100}, false},
        {"frame wider than its screen", {4, 6}, {0, 0, 9, 6}, false},
        {"frame past its screen by its place", {4, 2}, {2, 1, 4, 3}, false},
        {"frame wholly off its screen", {3, 3}, {5, 4, 2, 2}, false},
        {"screen of 0 x 0", {0, 0}, {0, 0, 5, 3}, false},
        {"frame inside its screen", {8, 7}, {2, 3, 4, 2}, false},
        {"interlaced frame inside its screen", {8, 12}, {1, 2, 5, 9}, true},
        {"interlaced frame past its screen", {3, 3}, {1, 1, 4, 6}, true},
    };
    for (const placed& c : cases)
        QTest::newRow(c.tag) << placed_gif(c.screen, c.frame, c.interlaced) << placed_frame(c.screen, c.frame);
    // Interlaced frames of every height up to a second round of each pass,
    // against the same picture stored plainly.
    for (int height = 1; height <= 17; ++height) {
        const QRect frame(0, 0, 3, height);
        const QByteArray tag = "interlaced frame " + QByteArray::number(height) + " rows tall";
        QTest::newRow(tag.constData()) << placed_gif(frame.size(), frame, true) << placed_frame(frame.size(), frame);
    }
    // The transparent colour of the writer's files leaves the uncovered part
    // transparent by itself; it must stay so.
    QByteArray transparent = picture_writer::gif(gradient(3, 2));
    transparent[6] = 5;
    transparent[8] = 4;
    QImage on_screen(5, 4, QImage::Format_ARGB32);
    on_screen.fill(Qt::transparent);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            on_screen.setPixelColor(x, y, gradient(3, 2).pixelColor(x, y));
    QTest::newRow("frame with a transparent colour inside its screen") << transparent << on_screen;
}

void tst_picture_file::gif_frames_as_browsers_show_them()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, expected);

    QImage image;
    const std::optional<QString> report = failure_of([&] { image = velmora::decode_picture(bytes, "a.gif"); });
    QVERIFY2(!report, qPrintable(report.value_or(QString())));
    QCOMPARE(image.size(), expected.size());
    const QImage got = comparable(image);
    const QImage want = comparable(expected);
    QVERIFY2(got == want, qPrintable(first_difference(got, want)));
}

// Nothing here draws: no display is needed.
QTEST_GUILESS_MAIN(tst_picture_file)
// A report is one sentence with the picture as its subject in Japanese too,
// its name and the file's own words in their places.
void tst_picture_file::reports_in_japanese_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: a symbolic link to itself
    QTest::addColumn<QString>("expected");

    QTest::newRow("ppm width no number") << QStringLiteral("%2.ppm") << QByteArray("P3\n-2 2\n255\n1 2 3\n")
        << QStringLiteral("画像「%2.ppm」は壊れたPPMファイル（幅が「-2」で、1以上の整数ではない）");
    QTest::newRow("pgm height no number") << QStringLiteral("a.pgm") << QByteArray("P5 3 -1 255\n")
        << QStringLiteral("画像「a.pgm」は壊れたPGMファイル（高さが「-1」で、1以上の整数ではない）");
#ifdef Q_OS_UNIX
    QTest::newRow("looping link") << QStringLiteral("loop.png") << QByteArray()
        << QStringLiteral("画像「loop.png」は自分自身に戻る（または多すぎるリンクを経由する）シンボリックリンクで、"
                          "ファイルが見つからない");
#endif
}

void tst_picture_file::reports_in_japanese()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    fixtures::play_folder folder;
    if (bytes.isEmpty())
        QVERIFY(QFile::link(name, QDir(folder.path()).filePath(name)));
    else
        folder.write(name, bytes);
    velmora::use_language(QStringLiteral("ja"));
    const std::optional<QString> report = failure_of([&] { velmora::load_picture(name); });
    velmora::use_language(QStringLiteral("en"));
    QCOMPARE(report.value_or(QString()), expected);
}

#include "tst_picture_file.moc"
