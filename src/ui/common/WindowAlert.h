#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// An alert sheet over `parent`'s window: the title as its message, `text` (plain text, it may
// hold file names) below it; deleted when closed. It shows an OK button unless the caller adds
// buttons of its own; the caller connects to it and opens it.
QMessageBox *windowAlert(QWidget *parent, const QString &title, const QString &text);
