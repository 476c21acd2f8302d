#pragma once

#include "script/scenario.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

// Small fixtures shared by the tests: a working directory to play in and
// pictures drawn on the spot.
namespace fixtures {

// A temporary folder that is the working directory for as long as it lives.
class play_folder {
public:
    play_folder();
    ~play_folder();
    play_folder(const play_folder&) = delete;
    play_folder& operator=(const play_folder&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Writes the bytes to `name` in the folder.
    void write(const QString& name, const QByteArray& bytes) const;
    // Writes "scenario.txt" as UTF-8.
    void write_scenario(const QString& text) const { write(QStringLiteral("scenario.txt"), text.toUtf8()); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Makes `path` a file of 1 TiB that takes no room on disk, where this system
// makes such files and refuses to give that much memory at once (Linux,
// unless it is told to promise any amount); false elsewhere.
bool make_file_beyond_memory(const QString& path);
inline constexpr qint64 beyond_memory_size = qint64(1) << 40;

// The line list of a script given as bytes; a script that does not load stops the test.
velmora::scenario script_of(const QByteArray& bytes);

// A picture of one colour.
QImage solid(int width, int height, QColor colour);
// A picture whose left half is transparent and right half `colour`.
QImage half_transparent(int width, int height, QColor colour);

} // namespace fixtures
