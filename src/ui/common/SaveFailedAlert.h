#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

// The alert that tells the user a background save failed: the file's path and the system's
// reason, and that the change is kept in memory for the next save. Pure texts, and one helper
// that shows them over a window (a second failure while it shows replaces its text).
namespace savefailedalert
{
QString title();
QString text(const QString &path, const QString &reason);
// Shows (or updates) the alert held in `alert` over `parent`'s window.
void show(QWidget *parent, QPointer<QMessageBox> &alert, const QString &path, const QString &reason);
// A save that went in beside another program's change of the same thing: the file holds the
// other program's value and `reason` says where this program's version was kept.
QString keptCopyTitle();
QString keptCopyText(const QString &path, const QString &reason);
void showKeptCopy(QWidget *parent, QPointer<QMessageBox> &alert, const QString &path, const QString &reason);
} // namespace savefailedalert
