#include "ui/viewer/EventHeaderModel.h"

#include "ui/viewer/EventFolderRename.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

EventHeaderModel EventHeaderModel::make(const QSet<EventTag> &tags, const QString &eventName,
                                        const QString &folderURL)
{
    EventHeaderModel m;
    m.labelDots.assign(tags.cbegin(), tags.cend());
    std::sort(m.labelDots.begin(), m.labelDots.end(),
              [](EventTag a, EventTag b) { return a.finderLabelNumber() < b.finderLabelNumber(); });
    for (const EventTag tag : EventTag::allCases())
        m.popoverTags.emplace_back(tag, tags.contains(tag));
    m.clearAllShown = !tags.isEmpty();
    m.eventName = eventName;
    m.renameFolderShown = eventfolderrename::canRenameFolderToMatch(eventName, folderURL);
    return m;
}

QString EventHeaderModel::committedName(const QString &renameText, const QString &folderURL)
{
    const QString name = renameText.trimmed();
    if (!name.isEmpty())
        return name;
    return QFileInfo(QDir::cleanPath(folderURL)).fileName();
}
