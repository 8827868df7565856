#pragma once

#include "model/EventTag.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class QMenu;

// The library window's menus as data: pure functions of the facts they depend on return the
// entries, the widgets only turn them into actions (fillMenu), and tests assert the entries.
enum class LibraryCommand {
    none,
    relinkEvent,
    applyAllToFolder,
    renameFolderToMatchEvent,
    colorFolderToMatchTags,
    beginTagging,
    beginRenaming,
    revealInFinder,
    moveToFolder,
    draftReelFromMoments,
    removeFromLibrary,
    deleteFromDisk,
    unlockEncryptedClips,
    saveDecryptedCopies,
};

struct MenuEntry {
    bool separator = false;
    QString title;
    QString symbol; // a Symbols name; empty: none
    LibraryCommand command = LibraryCommand::none;
    bool destructive = false;
    bool enabled = true;

    static MenuEntry divider() { return MenuEntry{true, {}, {}, LibraryCommand::none, false, true}; }
    friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
};

// What the event context menu depends on, worked out when it opens.
struct ContextMenuFacts {
    bool isOffline = false;
    bool nameMatches = true;    // the folder's name equals the event's display name
    bool colourDiffers = false; // the folder's colour labels differ from the event's tags
    bool hasTags = false;
    int selectedCount = 0;
    bool clickedIsSelected = false;
    bool needsKeys = false;        // camera files the car encrypted that no key here opens
    bool hasUnlockedFiles = false; // camera files the car encrypted whose keys are held
};

QList<MenuEntry> eventContextMenu(const ContextMenuFacts &facts);
// The row's trash menu: "Remove from Library" and "Delete from Disk".
QList<MenuEntry> rowTrashMenu();

// Does the folder's last path component equal the display name (canonically equivalent)?
bool folderNameMatches(const QString &folderPath, const QString &name);

// ---- Tag menus ----
struct TagSwatch {
    EventTag tag;
    QString symbol; // "checkmark", "minus" or empty
    QString help;
    bool allHave = false; // batch: every event carries the tag (as drawn)
    friend bool operator==(const TagSwatch &, const TagSwatch &) = default;
};

struct TagMenu {
    QString title;
    QList<TagSwatch> swatches; // red … gray
    bool showClearAll = false;
};

TagMenu singleTagMenu(const QSet<EventTag> &tags);
// `tagSets` are the events' tag sets; `count` is the number of events the title names.
TagMenu batchTagMenu(const QList<QSet<EventTag>> &tagSets, int count);
// The events (by index) that a click on a batch swatch toggles: with allHave those carrying the
// tag (removed from all), otherwise those lacking it (added to the rest).
QList<int> batchTagToggles(EventTag tag, const QList<QSet<EventTag>> &tagSets, bool allHave);

// The tags of a set in the order rows show their dots: by colour-label number.
QList<EventTag> tagsInLabelOrder(const QSet<EventTag> &tags);

// Turns entries into actions of `menu`; `run` gets the command of a triggered entry.
void fillMenu(QMenu &menu, const QList<MenuEntry> &entries, const std::function<void(LibraryCommand)> &run);
