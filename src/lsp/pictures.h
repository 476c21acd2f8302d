#pragma once

#include "check/checker.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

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
};

// Verdicts by folder and name.
using picture_verdicts = std::map<QString, picture_verdict>;

// The checker's picture verdicts are kept between checks while the file's
// size and time stay the same, so that a change to the script decodes no
// picture again. Each picture asked about is noted in `seen` as its file
// was, so that a change to it can be told later.
void keep_verdicts(check_tools& tools, const QString& folder, const std::shared_ptr<picture_verdicts>& known,
                   const std::shared_ptr<pictures_seen>& seen);

// The registration of a file watcher for pictures, for "client/registerCapability".
// Pictures are found by name, whatever their format; these are the names
// they are given.
QJsonObject picture_watcher_registration();

} // namespace velmora::lsp
