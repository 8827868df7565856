#pragma once

#include "library/LeftOutEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// The texts of the library window that depend on counts or names. Pure; no rich text anywhere:
// every name, note, path and volume name is shown as plain text by the widgets.
namespace librarytexts
{

// Batch bar caption: "2 events selected".
QString batchBarCaption(int count);
// Batch delete confirmation.
QString batchTrashTitle(int count);
QString batchTrashMessage(int count);
QString singleTrashTitle();
QString singleTrashMessage();

// Move to a folder: the panel's message, the context-menu entry, the progress and the summary.
QString moveFolderPanelMessage(int count);
QString moveMenuTitle(int selectedCount, bool clickedIsSelected);
QString moveProgressTitle(int current, int total); // "Moving Event 2 of 3…" / "Moving Event…"
// "Move failed for:\n…" when anything failed, else the source-left-behind text, else empty.
QString moveSummary(const QStringList &failures, const QStringList &warnings);

// Relink panel.
QString relinkPanelMessage(const QString &eventName);

// "Show in Files" when no file manager or folder program could show the event's folder.
QString showInFilesFailedTitle();
QString showInFilesFailedMessage(const QString &folder);

// Folders an import or a reload left out because the library lists the same recording from
// another folder: each one named with its place and the folder listed instead (the first
// kLeftOutNamed of them; the rest counted).
inline constexpr int kLeftOutNamed = 8;
QString leftOutTitle(int count);
// The title of the notice that the folders chosen for an import hold no event.
QString noEventsTitle();
QString leftOutMessage(const QList<LeftOutEvent> &events);

// Offline volume banner.
QString bannerTitle(const QString &volumeName);
QString bannerDetail(int offlineCount);
QString grantAccessPanelMessage(const QString &volumeName);

// Batch tag menu title: "Tags — 3 Events".
QString batchTagTitle(int count);

// Library migration sheet and its faces.
QString migrationEventCount(int count); // "1 event" / "3 events"
QString migrationMoveButton(int count); // "Move 1 Event" / "Move 3 Events"
QString migrationSpaceWarning(int64_t needed, int64_t available);
QString migrationProgressCounts(int moved, int total); // "2 of 5 events moved"
QString migrationMovedLine(int moved);                 // "2 events moved."
QString migrationFailedLine(int failed);
QString migrationNoSpaceLine(int64_t needed, int64_t available);

} // namespace librarytexts
