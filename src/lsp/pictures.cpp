/*
 * Puts a cache in front of the checker's picture decoding and drops entries from it when files
 * change. The wrapped check notes each picture's file state, answers from the shared map if the
 * state still matches, and decodes otherwise. Entries are found by folder and name, but also carry
 * their file's key, so they can be dropped either way.
 */
#include "lsp/pictures.h"

#include "picture/picture_file.h"

#include <QDir>
#include <QJsonArray>

namespace velmora::lsp {

void keep_verdicts(check_tools& tools, const QString& folder, const std::shared_ptr<picture_verdicts>& known,
                   const std::shared_ptr<pictures_seen>& seen)
{
    tools.picture_fault = [decode = tools.picture_fault, folder, known, seen](const QString& name) {
        // Taken before decoding: a file changed meanwhile is stored with its older state and
        // decoded again next time.
        const file_state state = file_state::of(picture_path(name, folder));
        (*seen)[name] = state;
        // The null character keeps "a" with "bc" apart from "ab" with "c".
        const QString key = folder + QChar(0) + name;
        auto at = known->find(key);
        if (at != known->end() && at->second.state == state)
            return at->second.fault;
        picture_verdict verdict{state, decode(name), file_key(picture_path(name, folder))};
        // Only a verdict on a regular file is kept; a device or a missing file is asked again.
        if (state.regular)
            (*known)[key] = verdict;
        return verdict.fault;
    };
}

QString file_key(const QString& path)
{
    // Works on the path's text alone, so a deleted file still gets its key.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    QStringList parts = clean.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = loose_key(part);
    return parts.join(QLatin1Char('/'));
#else
    return clean;
#endif
}

void forget_verdicts_at(picture_verdicts& known, const std::set<QString>& files)
{
    // Walks the whole map, since several names may share one file.
    std::erase_if(known, [&](const auto& kept) { return files.contains(kept.second.file); });
}

void forget_verdicts_of(picture_verdicts& known, const QString& folder, const pictures_seen& seen)
{
    // The key must be built exactly as in keep_verdicts.
    for (const auto& [name, state] : seen)
        known.erase(folder + QChar(0) + name);
}

QJsonObject picture_watcher_registration()
{
    const QJsonObject watcher{{QStringLiteral("globPattern"), QStringLiteral("**/*")}};
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("velmora-pictures")},
        {QStringLiteral("method"), QStringLiteral("workspace/didChangeWatchedFiles")},
        {QStringLiteral("registerOptions"), QJsonObject{{QStringLiteral("watchers"), QJsonArray{watcher}}}}};
}

} // namespace velmora::lsp
