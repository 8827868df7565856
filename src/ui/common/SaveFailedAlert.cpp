/*
 * Builds the plain texts of two save alerts and shows them through windowAlert, keeping one box
 * per caller-held QPointer. While that box exists, a later call only replaces its informative
 * text. Once the box is closed and deleted, the pointer reads null and the next call makes a new
 * one.
 */
#include "ui/common/SaveFailedAlert.h"

#include "ui/common/WindowAlert.h"

#include <QMessageBox>

namespace savefailedalert
{

QString title()
{
    return QStringLiteral("Could Not Save");
}

QString text(const QString &path, const QString &reason)
{
    QString why = reason.trimmed();
    // An empty or whitespace-only reason falls back to a generic phrase so the sentence still
    // reads.
    if (why.isEmpty())
        why = QStringLiteral("the file could not be written");
    return QStringLiteral("“%1” could not be saved: %2\n\nYour change is kept while Vantorel Pro is open "
                          "and is saved again with your next change.")
        .arg(path, why);
}

void show(QWidget *parent, QPointer<QMessageBox> &alert, const QString &path, const QString &reason)
{
    // The title stays as first shown; only the path and reason below it change.
    if (alert) {
        alert->setInformativeText(text(path, reason));
        return;
    }
    alert = windowAlert(parent, title(), text(path, reason));
    alert->open();
}

QString keptCopyTitle()
{
    return QStringLiteral("Changed by Another Program");
}

QString keptCopyText(const QString &path, const QString &reason)
{
    return QStringLiteral("“%1” was saved with the changes another program made to it, but %2.")
        .arg(path, reason);
}

void showKeptCopy(QWidget *parent, QPointer<QMessageBox> &alert, const QString &path, const QString &reason)
{
    if (alert) {
        alert->setInformativeText(keptCopyText(path, reason));
        return;
    }
    alert = windowAlert(parent, keptCopyTitle(), keptCopyText(path, reason));
    alert->open();
}

} // namespace savefailedalert
