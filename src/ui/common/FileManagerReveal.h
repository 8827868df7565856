#pragma once

#include <QString>

#include <functional>

// Shows an item selected in the desktop's file manager (D-Bus
// org.freedesktop.FileManager1.ShowItems) and, when no file manager answers, opens the folder
// holding it; says so when neither can. Never a shell command.
//
// The bus call can take seconds (a file manager being started, a bus timing out), so it runs
// on a worker thread; reveal() returns at once. The fallback opens the folder on the GUI
// thread, later. Call reveal() on the GUI thread.
namespace filemanagerreveal
{
struct Dependencies {
    // Asks the file manager to show the item; true when it answered without an error. Runs on
    // a worker thread. Empty: the session bus, with a 2 s timeout.
    std::function<bool(const QString &path)> showItem;
    // Opens a folder in the desktop's default program; true when a program took it. Runs on
    // the GUI thread. Empty: QDesktopServices.
    std::function<bool(const QString &folder)> openFolder;
};

// `nothingShows` runs on the GUI thread when neither the file manager nor the folder's program
// could show the item.
void reveal(const QString &path, Dependencies dependencies = {}, std::function<void()> nothingShows = {});
} // namespace filemanagerreveal
