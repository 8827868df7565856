#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

// The notice that tells the user a file of theirs could not be read and was kept under another
// name: what was lost from view and where the copy is. Pure texts, and one helper that shows
// them over a window once.
namespace setasidenotice
{
// An event's record (name, tags, note, edit, plates, LUT and audio choices).
QString eventTitle();
QString eventText(const QString &asidePath);
// The settings file (the library's list of folders and every setting).
QString settingsTitle();
QString settingsText(const QString &asidePath);
// Entries of the settings file left out one by one (a library folder, an event's mark): how many
// and the file that still holds them as they are.
QString settingsEntriesTitle();
QString settingsEntriesText(int entries, const QString &settingsPath);
// Shows the notice in `notice` over `parent`'s window unless one shows already.
void show(QWidget *parent, QPointer<QMessageBox> &notice, const QString &title, const QString &text);
} // namespace setasidenotice
