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

// The library's rename of the folder to the sanitised name: answers nothing on success, else an
// error text, before it returns or later on the main thread.
using LibraryRename = std::function<void(const QString &sanitisedName,
                                         std::function<void(std::optional<QString> error)> answer)>;

// Hands every pending save of the model to its store first (segments, plates, LUT, audio), so a
// change made just before still lands under the old path and moves with the records; then asks
// the library to rename. On its answer: on success learns where the folder now is and reopens the
// model there; `done` gets the outcome either way. The model must live until the library answers:
// a caller whose model may go first drops the late answer inside `renameInLibrary`.
void run(ViewerViewModel &model, const QString &eventName, const LibraryRename &renameInLibrary,
         std::function<QString()> folderAfterRename, std::function<void(Outcome)> done);

} // namespace eventfolderrename
