#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The desktop's Trash (the freedesktop.org Trash): items of the home volume go to
// $XDG_DATA_HOME/Trash (else ~/.local/share/Trash), items of other volumes to the volume's own
// trash, "$topdir/.Trash/$uid" when the volume offers a shared one, else "$topdir/.Trash-$uid".
//
// Every move writes the item's ".trashinfo" (its original path and the deletion date) first and
// only then renames the item into the trash, so file managers can always put it back. The item
// is renamed, never copied: an item that cannot be renamed into a trash of its own volume stays
// where it is and the move reports an error. Nothing is ever deleted in place of a move.
//
// Thread-safe (works on the paths given only). Errors are texts for the user.
class Trash
{
  public:
    // A trash: its "files" and "info" folders and, for a volume's own trash, the volume's top
    // folder (paths in its .trashinfo files are relative to it); empty for the home trash.
    struct Location {
        QString filesDir;
        QString infoDir;
        QString topDir;
    };

    struct Result {
        QString trashedPath; // where the item is now; empty on failure
        QString infoPath;    // its .trashinfo
        QString error;       // empty on success; a sentence naming the item
        QString reason;      // the bare cause of a failure (the system's text)
        bool ok() const { return error.isEmpty(); }
    };

    // Moves a file or folder to the trash of its volume. `infoWritten`, when given, runs once the
    // item's .trashinfo is on disk and before the item moves.
    static Result moveToTrash(const QString &path, const std::function<void()> &infoWritten = {});
    // Moves it into the given trash (which must be on the item's volume).
    static Result moveToTrash(const QString &path, const Location &location,
                              const std::function<void()> &infoWritten = {});

    // The trash for an item at `path`, its folders created when missing; nullopt with a reason
    // when there is none that can be used.
    static std::optional<Location> locationFor(const QString &path, QString *error = nullptr);
    // The home trash folder: $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash.
    static QString homeTrashPath();
    // The trashes an item at `path` may have gone to, existing ones only and nothing created:
    // the home trash, then the volume's own ones ("$topdir/.Trash/$uid", "$topdir/.Trash-$uid")
    // when `path` lies on another volume than the home trash.
    static std::vector<Location> knownTrashesFor(const QString &path);
    // The trash folders a volume whose top folder is `top` offers this user, in the order they
    // are used: "$top/.Trash/$uid" only when "$top/.Trash" is a real folder with the sticky bit
    // set, then "$top/.Trash-$uid". Nothing is created.
    static QStringList volumeTrashes(const QString &top);

    // Puts a trashed item back where its .trashinfo says it came from (creating missing parent
    // folders), never replacing anything there, and removes the .trashinfo. Returns the error
    // text, empty on success; `restoredPath` receives the original path when known.
    static QString restore(const QString &trashedPath, QString *restoredPath = nullptr);

    // The original path recorded for a trashed item; nullopt when its .trashinfo is missing or
    // unreadable.
    static std::optional<QString> originalPath(const QString &trashedPath);
    // The same from the text of a .trashinfo file (only its first 64 KiB are ever read) of the
    // trash whose volume top folder is topDir (empty for the home trash): an absolute path for
    // the home trash, a path below topDir for a volume's own; nullopt for anything else.
    static std::optional<QString> originalPathFromInfo(const QByteArray &text, const QString &topDir);

    // The name the n-th item called `name` gets in a trash, as file managers make them: the
    // name itself for n = 1, else ".n" inserted before the first dot ("a.tar.gz" -> "a.2.tar.gz",
    // "2024-05-01_10-00-00" -> "2024-05-01_10-00-00.2").
    static QString collisionName(const QString &name, int n);
};
