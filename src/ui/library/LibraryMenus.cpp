/*
 * Builds the library window's menus as plain entry lists from facts worked out beforehand, and
 * only fillMenu turns entries into QActions. The event context menu, the trash pair, the single
 * and batch tag menus and the batch toggle choice are pure functions of their inputs. A batch
 * swatch click is resolved to event indices by batchTagToggles from the same tag sets batchTagMenu
 * drew from.
 */
#include "ui/library/LibraryMenus.h"

#include "library/LibraryOrders.h"
#include "model/PlainStringOrder.h"
#include "platform/drawing/Symbols.h"
#include "ui/library/LibraryTexts.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

QList<MenuEntry> eventContextMenu(const ContextMenuFacts &f)
{
    QList<MenuEntry> menu;
    auto add = [&](const char *title, const char *symbol, LibraryCommand command, bool destructive = false) {
        menu.append(MenuEntry{false, QString::fromUtf8(title), QString::fromUtf8(symbol), command,
                              destructive, true});
    };
    // An offline event offers Relink and never Unlock, even when keys are also needed; either
    // entry is followed by a divider.
    if (f.isOffline) {
        add("Relink Event…", "link.badge.plus", LibraryCommand::relinkEvent);
        menu.append(MenuEntry::divider());
    } else if (f.needsKeys) {
        add("Unlock Encrypted Clips…", "lock.fill", LibraryCommand::unlockEncryptedClips);
        menu.append(MenuEntry::divider());
    }
    // Apply All to Folder shows only when both the name and the colour differ.
    if (!f.nameMatches && f.colourDiffers)
        add("Apply All to Folder", "folder.badge.gearshape", LibraryCommand::applyAllToFolder);
    if (!f.nameMatches)
        add("Rename Folder to Match Event", "pencil.and.outline", LibraryCommand::renameFolderToMatchEvent);
    if (f.colourDiffers) {
        // Both colour entries run the same command; only the title and symbol change with whether
        // the event has tags.
        if (f.hasTags)
            add("Color Folder to Match Tags", "paintbrush", LibraryCommand::colorFolderToMatchTags);
        else
            add("Clear Folder Color", "xmark.circle", LibraryCommand::colorFolderToMatchTags);
    }
    add("Tags…", "tag", LibraryCommand::beginTagging);
    menu.append(MenuEntry::divider());
    add("Rename Event…", "pencil", LibraryCommand::beginRenaming);
    add("Show in Files", "folder", LibraryCommand::revealInFinder);
    menu.append(MenuEntry{false, librarytexts::moveMenuTitle(f.selectedCount, f.clickedIsSelected),
                          QStringLiteral("arrow.right.square"), LibraryCommand::moveToFolder, false, true});
    // Decrypted copies are offered only for an event that is online and has unlocked files.
    if (!f.isOffline && f.hasUnlockedFiles)
        add("Save Decrypted Copies…", "doc.on.doc", LibraryCommand::saveDecryptedCopies);
    menu.append(MenuEntry::divider());
    add("Draft Reel from Moments", "film.stack", LibraryCommand::draftReelFromMoments);
    menu.append(MenuEntry::divider());
    // The trash entries close every event menu, the same pair as the row's trash menu.
    menu.append(rowTrashMenu());
    return menu;
}

QList<MenuEntry> rowTrashMenu()
{
    return {MenuEntry{false, QStringLiteral("Remove from Library"), QStringLiteral("xmark.bin"),
                      LibraryCommand::removeFromLibrary, false, true},
            MenuEntry{false, QStringLiteral("Delete from Disk"), QStringLiteral("trash"),
                      LibraryCommand::deleteFromDisk, true, true}};
}

bool folderNameMatches(const QString &folderPath, const QString &name)
{
    QString path = folderPath;
    // Trailing slashes are dropped but a lone "/" is kept, so "/a/b//" compares "b"; equality is
    // decided by plainStringCompare, not by a byte match.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return plainStringCompare(QFileInfo(path).fileName(), name) == 0;
}

TagMenu singleTagMenu(const QSet<EventTag> &tags)
{
    TagMenu menu;
    menu.title = QStringLiteral("Tags");
    for (EventTag tag : EventTag::allCases()) {
        const bool has = tags.contains(tag);
        menu.swatches.append(
            TagSwatch{tag, has ? QStringLiteral("checkmark") : QString(), tag.finderColorName(), has});
    }
    menu.showClearAll = !tags.isEmpty();
    return menu;
}

TagMenu batchTagMenu(const QList<QSet<EventTag>> &tagSets, int count)
{
    TagMenu menu;
    menu.title = librarytexts::batchTagTitle(count);
    for (EventTag tag : EventTag::allCases()) {
        // With no tag sets at all, allHave stays true for every tag, so each swatch then shows a
        // checkmark.
        bool allHave = true;
        bool anyHas = false;
        for (const auto &set : tagSets) {
            const bool has = set.contains(tag);
            allHave = allHave && has;
            anyHas = anyHas || has;
        }
        const QString name = tag.finderColorName();
        TagSwatch swatch{tag, {}, {}, allHave};
        // A checkmark means every event has the tag and a click removes it from all; a minus means
        // only some have it and a click adds it to the rest.
        if (allHave) {
            swatch.symbol = QStringLiteral("checkmark");
            swatch.help = QStringLiteral("Remove ") + name + QStringLiteral(" from all");
        } else if (anyHas) {
            swatch.symbol = QStringLiteral("minus");
            swatch.help = QStringLiteral("Add ") + name + QStringLiteral(" to all");
        } else {
            swatch.help = QStringLiteral("Add ") + name;
        }
        menu.swatches.append(swatch);
    }
    for (const auto &set : tagSets)
        menu.showClearAll = menu.showClearAll || !set.isEmpty();
    return menu;
}

QList<int> batchTagToggles(EventTag tag, const QList<QSet<EventTag>> &tagSets, bool allHave)
{
    QList<int> toggles;
    for (int i = 0; i < tagSets.size(); ++i) {
        const bool has = tagSets.at(i).contains(tag);
        // Example: sets {red}, {}, {red} with red and allHave false toggle only index 1; with
        // allHave true they toggle 0 and 2.
        if (allHave == has)
            toggles.append(i);
    }
    return toggles;
}

QList<EventTag> tagsInLabelOrder(const QSet<EventTag> &tags)
{
    QList<EventTag> list;
    // Walks allCases to keep only the set's tags, then sortedByLabel puts them in dot order.
    for (EventTag tag : EventTag::allCases())
        if (tags.contains(tag))
            list.append(tag);
    return sortedByLabel(list);
}

void fillMenu(QMenu &menu, const QList<MenuEntry> &entries, const std::function<void(LibraryCommand)> &run)
{
    for (const MenuEntry &entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(Symbols::icon(entry.symbol), entry.title);
        action->setEnabled(entry.enabled);
        // Destructive entries are marked only by a "destructive" dynamic property on the action.
        if (entry.destructive)
            action->setProperty("destructive", true);
        const LibraryCommand command = entry.command;
        // The command is copied into the lambda and the menu is the context object, so the
        // connection ends with the menu.
        QObject::connect(action, &QAction::triggered, &menu, [run, command] { run(command); });
    }
}
