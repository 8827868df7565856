#include "ui/viewer/EventFolderRename.h"

#include "viewer/ViewerViewModel.h"

#include <QDir>
#include <QFileInfo>

namespace eventfolderrename
{

QString sanitisedName(const QString &eventName)
{
    QString s = eventName;
    s.replace(QLatin1Char('/'), QLatin1Char('-'));
    s.replace(QLatin1Char(':'), QLatin1Char('-'));
    return s.trimmed();
}

bool canRenameFolderToMatch(const QString &eventName, const QString &folderURL)
{
    const QString name = sanitisedName(eventName);
    return !name.isEmpty() && name != QFileInfo(QDir::cleanPath(folderURL)).fileName();
}

Outcome run(ViewerViewModel &model, const QString &eventName,
            const std::function<std::optional<QString>(const QString &)> &renameInLibrary,
            const std::function<QString()> &folderAfterRename)
{
    Outcome out;
    model.flushPendingSaves();
    const QString name = sanitisedName(eventName);
    if (auto error = renameInLibrary(name)) {
        out.error = *error;
        return out;
    }
    out.newFolder = folderAfterRename();
    out.eventName = name;
    const MediaTime now = model.currentTime();
    model.openFolder(out.newFolder, now, model.isPlaying());
    return out;
}

} // namespace eventfolderrename
