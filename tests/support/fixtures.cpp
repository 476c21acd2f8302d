/*
 * Supplies tests with a temporary working directory, parsed scripts and generated pictures; a
 * script that fails to load or a file that cannot be written ends the process through qFatal.
 */
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

namespace fixtures {

play_folder::play_folder() : previous_(QDir::currentPath())
{
    QDir::setCurrent(dir_.path());
}

// Runs before `dir_` is destroyed, so the process has left the folder when QTemporaryDir removes
// it.
play_folder::~play_folder() { QDir::setCurrent(previous_); }

velmora::scenario script_of(const QByteArray& bytes)
{
    QString error;
    std::optional<velmora::scenario> script = velmora::scenario::from_bytes(bytes, &error);
    if (!script)
        qFatal("fixture script does not load: %s", qPrintable(error));
    return std::move(*script);
}

void play_folder::write(const QString& name, const QByteArray& bytes) const
{
    QFile file(dir_.filePath(name));
    // A short write counts as a failure too.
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
    // An odd width gives the extra column to the coloured half: at width 5, columns 0 and 1 stay
    // transparent and 2 to 4 are filled.
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

} // namespace fixtures
