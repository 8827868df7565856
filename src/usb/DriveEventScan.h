#pragma once

#include "usb/DriveEventItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// The event folders of a drive, read from the three category folders below "TeslaCam" of the
// chosen folder: every visible real sub-folder (never a symbolic link, never a plain file) is
// an event, whatever its name. Saved events first, then Sentry, then Recent; inside a category
// by name, descending in code-point order (newest first for date-named folders). Only the
// category folders are listed, one level deep; no event folder is opened.
//
// Never fails: a missing or unreadable category folder contributes nothing. Pure; any thread.
QList<DriveEventItem> scanDriveEvents(const QString &root,
                                      const QTimeZone &zone = QTimeZone::systemTimeZone());

// The category paths below a chosen folder, in their fixed order.
const QStringList &teslaCamSubfolderPaths();
