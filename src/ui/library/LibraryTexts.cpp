/*
 * Builds the library window's user-facing strings: captions, dialog titles and messages. Each one
 * is a function of counts, names or paths with no state of its own. Each function chooses its own
 * singular or plural wording. Some go through plural and some test the count inline, and a few,
 * like batchBarCaption, always use the plural. Byte sizes come from visiblelist::formatSize.
 */
#include "ui/library/LibraryTexts.h"

#include <algorithm>

#include "library/VisibleEventList.h"

namespace librarytexts
{

namespace
{
// The suffixes carry their own leading space: plural(1, " event", " events") gives "1 event", and
// a count of 0 gives "0 events".
QString plural(int count, const char *singular, const char *pluralForm)
{
    return QString::number(count) + QLatin1String(count == 1 ? singular : pluralForm);
}
} // namespace

QString batchBarCaption(int count)
{
    return QString::number(count) + QStringLiteral(" events selected");
}

QString batchTrashTitle(int count)
{
    return QStringLiteral("Delete ") + QString::number(count) + QStringLiteral(" Events from Disk");
}

QString batchTrashMessage(int count)
{
    return QStringLiteral("This will move ") + QString::number(count) +
           QStringLiteral(" event folders and all their files to the Trash. This cannot be undone.");
}

QString singleTrashTitle()
{
    return QStringLiteral("Delete from Disk");
}

QString singleTrashMessage()
{
    return QStringLiteral(
        "This will move the event folder and all its files to the Trash. This action cannot be undone.");
}

QString moveFolderPanelMessage(int count)
{
    if (count == 1)
        return QStringLiteral(
            "Choose the folder where this event will be moved. All edits will be preserved.");
    return QStringLiteral("Choose the folder where ") + QString::number(count) +
           QStringLiteral(" events will be moved. All edits will be preserved.");
}

// The count is named only when the clicked row is part of a multiple selection. With 3 selected
// and one of them clicked, the title is "Move 3 Events to Folder…". With a click outside the
// selection, it is the generic title.
QString moveMenuTitle(int selectedCount, bool clickedIsSelected)
{
    if (selectedCount > 1 && clickedIsSelected)
        return QStringLiteral("Move ") + QString::number(selectedCount) +
               QStringLiteral(" Events to Folder…");
    return QStringLiteral("Move to Folder…");
}

// current is zero-based: current 1 with total 3 gives "Moving Event 2 of 3…". A total below 2
// drops the counter entirely.
QString moveProgressTitle(int current, int total)
{
    if (total >= 2)
        return QStringLiteral("Moving Event ") + QString::number(current + 1) + QStringLiteral(" of ") +
               QString::number(total) + QStringLiteral("…");
    return QStringLiteral("Moving Event…");
}

QString moveSummary(const QStringList &failures, const QStringList &warnings)
{
    // Failures take precedence, and warnings are reported only when nothing failed. With neither,
    // the result is an empty string.
    if (!failures.isEmpty())
        return QStringLiteral("Move failed for:\n") + failures.join(u'\n');
    if (!warnings.isEmpty())
        return QStringLiteral("Moved successfully, but the original source folder(s) could not be moved to "
                              "Trash — please delete them manually:\n\n") +
               warnings.join(u'\n');
    return {};
}

QString relinkPanelMessage(const QString &eventName)
{
    return QStringLiteral("Select the new location of the event folder '") + eventName + QStringLiteral("'");
}

QString showInFilesFailedTitle()
{
    return QStringLiteral("Cannot Show in Files");
}

QString showInFilesFailedMessage(const QString &folder)
{
    return QStringLiteral("No file manager answered, and no program opens folders on this computer. "
                          "The event's folder is:\n") +
           folder;
}

QString leftOutTitle(int count)
{
    return count == 1 ? QStringLiteral("Event Already in the Library")
                      : QString::number(count) + QStringLiteral(" Events Already in the Library");
}

QString noEventsTitle()
{
    return QStringLiteral("No Events Found");
}

QString leftOutMessage(const QList<LeftOutEvent> &events)
{
    QString text =
        events.size() == 1
            ? QStringLiteral("The library lists each recording once, so this folder was left out:")
            : QStringLiteral("The library lists each recording once, so these folders were left out:");
    // Keeps everything before the last slash, so "/Volumes/A/Event" gives "/Volumes/A". The
    // minimum of 1 turns "/Event" into "/" rather than an empty string.
    const auto parent = [](const QString &path) {
        return path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 1));
    };
    bool missing = false;
    // Names at most kLeftOutNamed folders and counts the rest in the "…and N more" line below.
    for (qsizetype i = 0; i < events.size() && i < kLeftOutNamed; ++i) {
        const LeftOutEvent &e = events[i];
        const QString name = e.folder.mid(e.folder.lastIndexOf(u'/') + 1);
        text += QStringLiteral("\n\n\"") + name + QStringLiteral("\" in ") + parent(e.folder) +
                (e.listedIsMissing ? QStringLiteral("\nalready listed as missing from ")
                                   : QStringLiteral("\nalready listed from ")) +
                parent(e.listedFolder) + u'.';
        // Remembers whether any named event is listed as missing, which decides whether the Relink
        // hint is appended.
        missing = missing || e.listedIsMissing;
    }
    if (events.size() > kLeftOutNamed)
        text += QStringLiteral("\n\n…and ") + QString::number(events.size() - kLeftOutNamed) +
                QStringLiteral(" more.");
    text += QStringLiteral("\n\nNothing in the folders left out was changed.");
    if (missing)
        text +=
            QStringLiteral(" To show a missing event from the folder left out, choose Relink Event… on it.");
    return text;
}

QString bannerTitle(const QString &volumeName)
{
    return u'"' + volumeName + QStringLiteral("\" connected");
}

QString bannerDetail(int offlineCount)
{
    // An offlineCount of 1 gives "1 offline event — grant access to restore", and 3 gives "3
    // offline events — …".
    return QString::number(offlineCount) + QStringLiteral(" offline event") +
           (offlineCount == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" — grant access to restore");
}

QString grantAccessPanelMessage(const QString &volumeName)
{
    return QStringLiteral("Select the drive \"") + volumeName +
           QStringLiteral("\" to grant Vantorel Pro access to all footage on it.");
}

QString batchTagTitle(int count)
{
    return QStringLiteral("Tags — ") + QString::number(count) + QStringLiteral(" Events");
}

QString migrationEventCount(int count)
{
    return plural(count, " event", " events");
}

QString migrationMoveButton(int count)
{
    return QStringLiteral("Move ") + plural(count, " Event", " Events");
}

QString migrationSpaceWarning(int64_t needed, int64_t available)
{
    // Both sizes are formatted by visiblelist::formatSize, so their units follow its rules.
    return QStringLiteral("Estimated space needed (") + visiblelist::formatSize(needed) +
           QStringLiteral(") exceeds available space (") + visiblelist::formatSize(available) +
           QStringLiteral("). Migration will be verified before starting.");
}

QString migrationProgressCounts(int moved, int total)
{
    return QString::number(moved) + QStringLiteral(" of ") + QString::number(total) +
           QStringLiteral(" events moved");
}

QString migrationMovedLine(int moved)
{
    return plural(moved, " event", " events") + QStringLiteral(" moved.");
}

QString migrationFailedLine(int failed)
{
    return plural(failed, " event", " events") +
           QStringLiteral(" could not be moved (name conflict or permission error).");
}

QString migrationNoSpaceLine(int64_t needed, int64_t available)
{
    return QStringLiteral("Need ") + visiblelist::formatSize(needed) + QStringLiteral(" but only ") +
           visiblelist::formatSize(available) +
           QStringLiteral(" is available on the destination. Free up space and try again.");
}

} // namespace librarytexts
