/*
 * Gives tests a working folder, loaded scripts and drawn pictures. A play_folder makes its
 * temporary folder current and goes back to the earlier one when destroyed, so nested ones must
 * end in reverse order. A script that does not load or a fixture file that cannot be written ends
 * the process through qFatal.
 */
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

namespace fixtures {

play_folder::play_folder() : previous_(QDir::currentPath())
{
    QDir::setCurrent(dir_.path());
}

// The body runs before dir_ is destroyed, so the folder is no longer current when QTemporaryDir
// removes it.
play_folder::~play_folder() { QDir::setCurrent(previous_); }

velmora::scenario script_of(const QByteArray& bytes)
{
    QString error;
    std::optional<velmora::scenario> script = velmora::scenario::from_bytes(bytes, &error);
    if (!script)
        qFatal("fixture script does not load: %s", qPrintable(error));
    return std::move(*script);
}

bool make_file_beyond_memory(const QString& path)
{
#ifdef Q_OS_LINUX
    // 0 and 2 refuse an allocation larger than memory and swap; 1 promises any.
    QFile policy(QStringLiteral("/proc/sys/vm/overcommit_memory"));
    if (!policy.open(QIODevice::ReadOnly) || policy.readAll().trimmed() == "1")
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(beyond_memory_size);
#else
    Q_UNUSED(path);
    return false;
#endif
}

void play_folder::write(const QString& name, const QByteArray& bytes) const
{
    QFile file(dir_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(name));
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QImage half_transparent(int width, int height, QColor colour)
{
    QImage image = solid(width, height, Qt::transparent);
    // An odd width gives the extra column to the coloured half: at width 5, columns 2 to 4 are
    // filled.
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

} // namespace fixtures
