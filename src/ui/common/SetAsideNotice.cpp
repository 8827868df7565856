/*
 * Supplies the titles and plain texts of three notices about a damaged or partly unreadable file,
 * each naming a path. show puts one of them up through windowAlert, at most once per caller-held
 * QPointer.
 */
#include "ui/common/SetAsideNotice.h"

#include "ui/common/WindowAlert.h"

#include <QMessageBox>

namespace setasidenotice
{

QString eventTitle()
{
    return QStringLiteral("The Event’s Saved Edits Could Not Be Read");
}

QString eventText(const QString &asidePath)
{
    return QStringLiteral(
               "The file holding this event’s name, tags, note, edit, blurred plates and audio was "
               "damaged, so the event opens without them. The damaged file was kept as “%1”; "
               "nothing is written in its place until you change something.")
        .arg(asidePath);
}

QString settingsTitle()
{
    return QStringLiteral("The Settings Could Not Be Read");
}

QString settingsText(const QString &asidePath)
{
    return QStringLiteral("The settings file was damaged, so the library’s list of folders and your settings "
                          "were lost and the library opens empty. The damaged file was kept as “%1”.")
        .arg(asidePath);
}

QString settingsEntriesTitle()
{
    return QStringLiteral("Some Settings Could Not Be Read");
}

QString settingsEntriesText(int entries, const QString &settingsPath)
{
    // Any count other than 1, zero included, takes the plural sentence with the number written
    // out.
    if (entries == 1)
        return QStringLiteral(
                   "One entry of the settings file (a library folder, an event of the library or a "
                   "setting) could not be read. It is left out and everything else was read as "
                   "usual; the file “%1” keeps it as it is.")
            .arg(settingsPath);
    // The count fills %1 first and the path %2 last, so nothing in the path is read as a
    // placeholder.
    return QStringLiteral("%1 entries of the settings file (library folders, events of the library or "
                          "settings) could not be read. They are left out and everything else was read as "
                          "usual; the file “%2” keeps them as they are.")
        .arg(entries)
        .arg(settingsPath);
}

void show(QWidget *parent, QPointer<QMessageBox> &notice, const QString &title, const QString &text)
{
    // Unlike savefailedalert::show, a second call while a notice shows neither opens another nor
    // changes its text, so the first notice's words stay.
    if (notice)
        return;
    notice = windowAlert(parent, title, text);
    notice->open();
}

} // namespace setasidenotice
