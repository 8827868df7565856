/*
 * Turns an event's display name into a folder name and drives the folder rename. sanitisedName
 * feeds both the offer check and run, so both compare and rename with the same text. run flushes
 * saves, asks the library, and on success reopens the model from inside the library's answer.
 */
#include "ui/viewer/EventFolderRename.h"

#include "viewer/ViewerViewModel.h"

#include <QDir>
#include <QFileInfo>

namespace eventfolderrename
{

QString sanitisedName(const QString &eventName)
{
    QString s = eventName;
    s.replace(QLatin1Char('/'), QLatin1Char('-'));
    s.replace(QLatin1Char(':'), QLatin1Char('-'));
    return s.trimmed();
}

bool canRenameFolderToMatch(const QString &eventName, const QString &folderURL)
{
    const QString name = sanitisedName(eventName);
    // cleanPath drops a trailing slash, so fileName is the last folder component. For example,
    // "/events/Run 1/" gives "Run 1", so the name "Run 1 " sanitises to the same text and no
    // rename is offered.
    return !name.isEmpty() && name != QFileInfo(QDir::cleanPath(folderURL)).fileName();
}

void run(ViewerViewModel &model, const QString &eventName, const LibraryRename &renameInLibrary,
         std::function<QString()> folderAfterRename, std::function<void(Outcome)> done)
{
    model.flushPendingSaves();
    const QString name = sanitisedName(eventName);
    // The model is captured by reference and everything else by value, so the name and both
    // callbacks survive an answer that arrives after run has returned.
    renameInLibrary(name, [&model, name, folderAfterRename = std::move(folderAfterRename),
                           done = std::move(done)](std::optional<QString> error) {
        Outcome out;
        if (error) {
            out.error = *error;
        } else {
            out.newFolder = folderAfterRename();
            out.eventName = name;
            // Time and playing state are read from the model before openFolder replaces its
            // folder, so the reopened model resumes where it was.
            const MediaTime now = model.currentTime();
            model.openFolder(out.newFolder, now, model.isPlaying());
        }
        // done may be empty; an empty function is skipped.
        if (done)
            done(std::move(out));
    });
}

} // namespace eventfolderrename
