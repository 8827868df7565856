#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QThreadPool;

// The search for event folders below a folder of the library: folders that directly hold a
// clip file (a minute file named "yyyy-MM-dd..." with extension mp4, mov or ts).
//
// The walk never follows a symbolic link below the root: sub-folders are opened with
// O_NOFOLLOW relative to their parent's descriptor, so a link swapped in during the walk cannot
// lead it elsewhere. The root itself is the folder the caller chose and is opened as given.
// Hidden entries (names beginning with ".") are skipped. A folder whose name is not UTF-8 (named
// by another system) has no text path: it is reached through an open descriptor of it, as
// "/proc/self/fd/N" (nativearguments::fromNative, which also turns it back into the bytes for
// display); files with such names are no clip files. Listing order is the
// file system's; nothing is sorted. Nothing is reported: a folder that cannot be listed holds
// nothing. Pure functions, any thread; a folder of many sub-folders has them searched by the
// calling thread and a few idle threads of the pool given, the result in the order one walk gives.

// How far one search goes: folders at most `depth` levels below the root are tested, and at most
// `folders` folders below the root are opened (a search of a whole disk, or of a tree that a
// bind mount makes endless, ends there). The defaults reach far past any backup of a drive's
// TeslaCam folder ("footage/usbA/TeslaCam/SavedClips/<event>" is four levels down).
struct EventFolderScanLimits {
    int depth = 16;
    qint64 folders = 200000;
};

// Every folder, the root or a folder below it within the limits, that holds a clip file: the
// root first when it holds one, then depth first in listing order; a folder below the root
// that holds a clip file is not searched further. Folders whose standardized path is in
// `excluded` are dropped from the result (folders below them stay). The root is returned as
// given; the others as root + "/" + names (or bridged as above).
// A long list of subfolders is searched on this thread and the idle threads of `pool` side by side.
QStringList findEventFolders(const QString &root, const QSet<QString> &excluded, QThreadPool &pool,
                             const EventFolderScanLimits &limits = {});

// What an import says of chosen folders in which the search found no event folder: each named
// by its path, with what an event folder is and where it is looked for.
QString noEventsFoundText(const QStringList &folders);

// The clip-file test, on the name alone: the extension, lower-cased, is in `extensions`, and
// the name without it has at least ten characters (grapheme clusters) of which the 1st-4th,
// 6th, 7th, 9th and 10th are numerals (any character whose first code point has a Unicode
// numeric type) and the 5th and 8th are "-".
bool isClipFile(const QString &path, const QSet<QString> &extensions);

// The direct sub-folders of a folder in listing order: hidden entries skipped, symbolic links
// not counted (even to folders), entries whose type cannot be read left out. Empty when the
// folder cannot be listed.
QStringList listSubfolders(const QString &folder);
