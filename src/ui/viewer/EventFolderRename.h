#pragma once

#include <QString>

#include <functional>
#include <optional>

class ViewerViewModel;

// Renaming the open event's folder to its display name while the viewer stays open. The
// library does the rename and moves the event's records (the function given); the viewer then
// moves its model to the new folder at the same timeline time, playing again if it was.
namespace eventfolderrename
{

// "/" and ":" become "-", then surrounding blanks go.
QString sanitisedName(const QString &eventName);
// Offered while the sanitised name is not empty and differs from the folder's name.
bool canRenameFolderToMatch(const QString &eventName, const QString &folderURL);

struct Outcome {
    std::optional<QString> error; // shown by "Rename Failed"
    QString newFolder;            // empty on failure
    QString eventName;            // the sanitised name on success
};

// Writes every pending save of the model first (segments, plates, LUT, audio), so a change made
// just before still lands under the old path and moves with the records; then asks the library
// to rename (an error text or nothing) and where the folder now is, and reopens the model there.
Outcome run(ViewerViewModel &model, const QString &eventName,
            const std::function<std::optional<QString>(const QString &sanitisedName)> &renameInLibrary,
            const std::function<QString()> &folderAfterRename);

} // namespace eventfolderrename
