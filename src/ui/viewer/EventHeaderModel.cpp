/*
 * Works out the event header's state from the event's tags, name and folder. make fills the
 * display fields, while momentsText, draftReelOffered and hasMoments keep their defaults for the
 * caller to set. eventMenu lists the commands by the ids that EventHeader dispatches on.
 */
#include "ui/viewer/EventHeaderModel.h"

#include "ui/viewer/EventFolderRename.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

EventHeaderModel EventHeaderModel::make(const QSet<EventTag> &tags, const QString &eventName,
                                        const QString &folderURL)
{
    EventHeaderModel m;
    // A QSet has no fixed order, so the dots are sorted by finderLabelNumber to give a stable
    // order.
    m.labelDots.assign(tags.cbegin(), tags.cend());
    std::sort(m.labelDots.begin(), m.labelDots.end(),
              [](EventTag a, EventTag b) { return a.finderLabelNumber() < b.finderLabelNumber(); });
    // Follows allCases order with membership per tag, whatever order the set has.
    for (const EventTag tag : EventTag::allCases())
        m.popoverTags.emplace_back(tag, tags.contains(tag));
    m.clearAllShown = !tags.isEmpty();
    m.eventName = eventName;
    // Uses the same sanitise-and-compare rule as the rename itself, so the button shows only when
    // a rename would change the name.
    m.renameFolderShown = eventfolderrename::canRenameFolderToMatch(eventName, folderURL);
    return m;
}

QString EventHeaderModel::committedName(const QString &renameText, const QString &folderURL)
{
    const QString name = renameText.trimmed();
    if (!name.isEmpty())
        return name;
    // A blank field falls back to the folder's last component. For example, "  " with ".../Track
    // Day/" gives "Track Day".
    return QFileInfo(QDir::cleanPath(folderURL)).fileName();
}

std::vector<MenuNode> EventHeaderModel::eventMenu() const
{
    std::vector<MenuNode> menu;
    auto add = [&](const QString &id, const QString &title, const QString &symbol, bool enabled = true) {
        MenuNode n;
        n.id = id;
        n.title = title;
        n.symbol = symbol;
        n.enabled = enabled;
        menu.push_back(n);
    };
    add(tagsId, QStringLiteral("Tags\u2026"), QStringLiteral("tag"));
    add(renameId, QStringLiteral("Rename Event\u2026"), QStringLiteral("pencil"));
    if (renameFolderShown)
        add(renameFolderId, QStringLiteral("Rename Folder to Match Event"),
            QStringLiteral("pencil.and.outline"));
    if (draftReelOffered) {
        menu.push_back(MenuNode::separator());
        // Listed whenever a reel is offered, but disabled while the event has no moments.
        add(draftReelId, QStringLiteral("Draft Reel from Moments"), QStringLiteral("film.stack"), hasMoments);
    }
    menu.push_back(MenuNode::separator());
    add(removeId, QStringLiteral("Remove from Library"), QStringLiteral("xmark.bin"));
    add(deleteId, QStringLiteral("Delete from Disk"), QStringLiteral("trash"));
    return menu;
}
