// Decodes arbitrary bytes as a picture file, as "#back" and "#putChar" do.
//
// Input: one control byte, then the file's bytes.
//   bit 0  when set, every PNG chunk's checksum is put right before decoding,
//          so that changes inside the chunks reach the decoder instead of
//          stopping at the checksum;
//   bit 1  when set, the file is also decoded cut short, at the point given by
//          the control byte's other bits.
//
// Checks: a picture that decodes is within the size bounds and not empty; one
// that does not is refused with one report, on one line, that names it first;
// and nothing at all is written to stderr while decoding (a decoder's own line
// would be a second line beside the report).

#include "picture/picture_file.h"
#include "script/step_failure.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>

#include <sanitizer/common_interface_defs.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString picture_name = QStringLiteral("fuzz");
int real_stderr = -1;
FILE* captured = nullptr;

[[noreturn]] void finding(const char* what, const QByteArray& detail = QByteArray())
{
    const QByteArray line = QByteArray("picture_fuzzer: ") + what + ' ' + detail + '\n';
    [[maybe_unused]] const ssize_t written = ::write(real_stderr, line.constData(), size_t(line.size()));
    std::abort();
}

quint32 read_be32(const QByteArray& b, qsizetype at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
        | quint32(quint8(b[at + 3]));
}

// Writes the right checksum into every whole chunk of a PNG file.
void mend_png_checksums(QByteArray& bytes)
{
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return;
    qsizetype at = 8;
    while (at + 12 <= bytes.size()) {
        const quint32 length = read_be32(bytes, at);
        if (length > quint32(bytes.size() - at - 12))
            return;
        const auto* body = reinterpret_cast<const Bytef*>(bytes.constData() + at + 4);
        const uLong crc = crc32(crc32(0, nullptr, 0), body, uInt(length + 4));
        const qsizetype crc_at = at + 8 + qsizetype(length);
        for (int i = 0; i < 4; ++i)
            bytes[crc_at + i] = char((crc >> (24 - 8 * i)) & 0xFF);
        at = crc_at + 4;
    }
}

// Decodes with stderr sent to a file, and checks the outcome.
void decode_and_check(const QByteArray& bytes)
{
    std::fflush(stderr);
    ::ftruncate(fileno(captured), 0);
    ::lseek(fileno(captured), 0, SEEK_SET);
    ::dup2(fileno(captured), STDERR_FILENO);

    QImage image;
    QString report;
    bool refused = false;
    try {
        image = velmora::decode_picture(bytes, picture_name);
    } catch (const velmora::step_failure& failure) {
        report = failure.what;
        refused = true;
    }

    std::fflush(stderr);
    ::dup2(real_stderr, STDERR_FILENO);
    const off_t printed = ::lseek(fileno(captured), 0, SEEK_END);
    if (printed != 0) {
        QByteArray text(qsizetype(std::min<off_t>(printed, 400)), '\0');
        [[maybe_unused]] const ssize_t n = ::pread(fileno(captured), text.data(), size_t(text.size()), 0);
        finding("a decoder wrote to stderr:", text);
    }

    if (refused) {
        const QString prefix = QStringLiteral("picture \"%1\" ").arg(picture_name);
        if (!report.startsWith(prefix) || report.size() == prefix.size())
            finding("report does not name the picture first:", report.toUtf8());
        if (report.contains(QLatin1Char('\n')) || report.contains(QLatin1Char('\r')))
            finding("report is more than one line:", report.toUtf8());
        return;
    }
    if (image.isNull())
        finding("an empty picture was taken as decoded");
    if (image.width() > velmora::largest_picture_side || image.height() > velmora::largest_picture_side
        || qint64(image.width()) * image.height() > velmora::largest_picture_pixels) {
        finding("a picture beyond the size bounds was decoded:",
                QByteArray::number(image.width()) + " x " + QByteArray::number(image.height()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The toolkit's GIF reader is a plugin, found through the application.
    static QCoreApplication* const app = new QCoreApplication(*argc, *argv);
    (void)app;
    real_stderr = ::dup(STDERR_FILENO);
    // Sanitizer reports go to the real stream even while a decode is watched.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(real_stderr)));
    captured = std::tmpfile();
    if (real_stderr < 0 || !captured)
        finding("cannot set up the capture of stderr");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 control = data[0];
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (control & 1)
        mend_png_checksums(bytes);
    decode_and_check(bytes);
    if (control & 2)
        decode_and_check(bytes.left(bytes.size() * (control >> 2) / 64));
    return 0;
}
