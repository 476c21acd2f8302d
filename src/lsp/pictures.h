#pragma once

#include "check/checker.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>

// The pictures that the open documents' checks read, and the verdicts on
// them that are kept from one check to the next.
namespace velmora::lsp {

// What a picture's file was when it was looked at: a file that is not there
// has no time and size -1.
struct file_state {
    QDateTime modified;
    qint64 size = -1;
    bool regular = false;

    static file_state of(const QString& path)
    {
        const QFileInfo info(path);
        if (!info.exists())
            return file_state{};
        return file_state{info.lastModified(), info.size(), info.isFile()};
    }
    bool operator==(const file_state&) const = default;
};

// The pictures a check asked about, by name, as their files were then.
using pictures_seen = std::map<QString, file_state>;

// A picture's verdict as decoded last time, kept while its file stays the same.
struct picture_verdict {
    file_state state;
    std::optional<QString> fault;
    QString file; // the file_key of the picture's path
};

// Verdicts by folder and name.
using picture_verdicts = std::map<QString, picture_verdict>;

// A path as paths are compared to tell the same file: absolute and clean, and
// where names ignore case and trailing dots and spaces (Windows), each part
// as loose_key gives it.
QString file_key(const QString& path);

// Drops the verdicts on the files of `files` (by file_key): the editor says
// they changed, and a file rewritten with the same size and time (as `cp -p`,
// `tar` and `unzip` leave it) looks the same as before.
void forget_verdicts_at(picture_verdicts& known, const std::set<QString>& files);

// Drops the verdicts on the pictures that a check in `folder` read.
void forget_verdicts_of(picture_verdicts& known, const QString& folder, const pictures_seen& seen);

// The checker's picture verdicts are kept between checks while the file's
// size and time stay the same, so that a change to the script decodes no
// picture again. Each picture asked about is noted in `seen` as its file
// was, so that a change to it can be told later.
void keep_verdicts(check_tools& tools, const QString& folder, const std::shared_ptr<picture_verdicts>& known,
                   const std::shared_ptr<pictures_seen>& seen);

// The registration of a file watcher for pictures, for "client/registerCapability".
// The player reads a picture by its content whatever its name (BG.PNG, 背景),
// and clients match globs each in its own way (VS Code minds case): every
// file is watched, and the server picks out the pictures its checks read.
QJsonObject picture_watcher_registration();

} // namespace velmora::lsp
