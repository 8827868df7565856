#pragma once

#include "ui/common/FileManagerReveal.h"

#include <QString>

#include <functional>

class QMessageBox;
class QObject;
class QWidget;

// The notice that ends an export that wrote its file, an event's or a highlight reel's: "Export
// Finished", where the file is and what was left out of it, with "Show in Files" (object name
// "showInFiles") and "OK". "Show in Files" shows the file selected in the file manager; when
// nothing on the desktop can show it, the "Cannot Show in Files" alert over the same window says
// so and where the file is. GUI thread only.
namespace exportfinishednotice
{
// The notice's text: where the file is, then what was left out of it.
QString text(const QString &path, const QString &report);
// The alert's text when neither a file manager nor a program for folders could show `path`.
QString cannotShowText(const QString &path);

// Opens the notice window-modal over `window`; it deletes itself once closed. `closed` runs once
// as it closes (while `context` lives), with whether "Show in Files" closed it; "OK", Escape and
// a closed window only dismiss it.
QMessageBox *open(QWidget *window, const QString &path, const QString &report, QObject *context,
                  std::function<void(bool showInFiles)> closed);

// Shows `path` in the file manager (on a worker, see filemanagerreveal); when nothing can, opens
// the alert over `window` if it still lives then. Returns at once.
void showInFiles(QWidget *window, const QString &path, filemanagerreveal::Dependencies fileManager = {});
} // namespace exportfinishednotice
