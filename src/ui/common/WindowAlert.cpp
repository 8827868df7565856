/*
 * Creates, without showing it, a window-modal message box that deletes itself on close and shows
 * its texts as plain text.
 */
#include "ui/common/WindowAlert.h"

#include <QMessageBox>

QMessageBox *windowAlert(QWidget *parent, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(text);
    return box;
}
