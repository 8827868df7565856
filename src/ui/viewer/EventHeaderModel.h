#pragma once

#include "model/EventTag.h"
#include "ui/common/MenuNode.h"

#include <QSet>
#include <QString>

#include <vector>

// The event header's decisions, as data: what its tag label shows, which tags the popover
// marks, the name a rename stores, whether the rename-folder button is there, and the event menu.
struct EventHeaderModel {
    // Dots of the tag label, by ascending colour number (gray, green, purple, blue, yellow,
    // red, orange); empty: the label shows the "tag" symbol instead.
    std::vector<EventTag> labelDots;
    // The seven popover buttons in declaration order, with whether the event carries each.
    std::vector<std::pair<EventTag, bool>> popoverTags;
    bool clearAllShown = false;
    QString eventName;
    bool renameFolderShown = false;
    // Beside the name: "3 moments", "1 moment"; empty (nothing shown) without any.
    QString momentsText;
    // The screen makes reels of an event's moments (a viewer in the library), and whether the
    // event has any: the draft control beside the count shows with both; the event menu's item
    // shows with the first and is enabled with both.
    bool draftReelOffered = false;
    bool hasMoments = false;

    static EventHeaderModel make(const QSet<EventTag> &tags, const QString &eventName,
                                 const QString &folderURL);

    // The name a rename saves: the field trimmed; all blank gives the folder's own name.
    static QString committedName(const QString &renameText, const QString &folderURL);

    // Whether the control beside the moments count that drafts a reel of them shows.
    bool draftReelButtonShown() const { return draftReelOffered && hasMoments; }
    // The event menu (a right-click on the header): the event's commands, by the ids below.
    std::vector<MenuNode> eventMenu() const;
    static inline const QString tagsId = QStringLiteral("event.tags");
    static inline const QString renameId = QStringLiteral("event.rename");
    static inline const QString renameFolderId = QStringLiteral("event.renameFolder");
    static inline const QString draftReelId = QStringLiteral("event.draftReelFromMoments");
    static inline const QString removeId = QStringLiteral("event.removeFromLibrary");
    static inline const QString deleteId = QStringLiteral("event.deleteFromDisk");
};
