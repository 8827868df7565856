/*
 * Builds the text for a finished export and shows it in a window-modal information box with an
 * extra "Show in Files" button. open() reports through closed whether that button ended the box,
 * and only while context lives. showInFiles() hands the path to filemanagerreveal; the callback it
 * passes raises a "Cannot Show in Files" alert over the window if that window still exists.
 */
#include "ui/export/ExportFinishedNotice.h"

#include "ui/common/WindowAlert.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

QString exportfinishednotice::text(const QString &path, const QString &report)
{
    QString text = QStringLiteral("The video was saved to\n") + path;
    // An empty report adds nothing; otherwise the report follows the path after a blank line.
    if (!report.isEmpty())
        text += QStringLiteral("\n\n") + report;
    return text;
}

QString exportfinishednotice::cannotShowText(const QString &path)
{
    return QStringLiteral("No file manager answered, and no program opens folders on this computer. "
                          "The video was saved to:\n") +
           path;
}

QMessageBox *exportfinishednotice::open(QWidget *window, const QString &path, const QString &report,
                                        QObject *context, std::function<void(bool showInFiles)> closed)
{
    auto *notice = new QMessageBox(QMessageBox::Information, QStringLiteral("Export Finished"),
                                   text(path, report), QMessageBox::Ok, window);
    notice->setObjectName(QStringLiteral("exportFinished"));
    // Plain text: it holds a path and file names.
    notice->setTextFormat(Qt::PlainText);
    notice->setWindowModality(Qt::WindowModal);
    // The box deletes itself on close, so the returned pointer is valid only until then; an empty
    // closed callback is skipped.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *show = notice->addButton(QStringLiteral("Show in Files"), QMessageBox::ActionRole);
    show->setObjectName(QStringLiteral("showInFiles"));
    QObject::connect(notice, &QMessageBox::finished, context, [notice, show, closed = std::move(closed)]() {
        if (closed)
            closed(notice->clickedButton() == show);
    });
    notice->open();
    return notice;
}

void exportfinishednotice::showInFiles(QWidget *window, const QString &path,
                                       filemanagerreveal::Dependencies fileManager)
{
    // The window is held by QPointer, so the callback does nothing once it has been destroyed.
    filemanagerreveal::reveal(path, std::move(fileManager), [window = QPointer<QWidget>(window), path] {
        if (!window)
            return;
        QMessageBox *alert =
            windowAlert(window, QStringLiteral("Cannot Show in Files"), cannotShowText(path));
        alert->setObjectName(QStringLiteral("cannotShowInFiles"));
        alert->open();
    });
}
