#pragma once

#include "model/EventTag.h"

#include <QSet>
#include <QString>

#include <vector>

// The event header's decisions, as data: what its tag label shows, which tags the popover
// marks, the name a rename stores and whether the rename-folder button is there.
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

    static EventHeaderModel make(const QSet<EventTag> &tags, const QString &eventName,
                                 const QString &folderURL);

    // The name a rename saves: the field trimmed; all blank gives the folder's own name.
    static QString committedName(const QString &renameText, const QString &folderURL);
};
