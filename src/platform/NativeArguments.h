#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Command-line arguments as the file system gave their bytes, for the developer tools.
//
// Qt decodes arguments and file names as UTF-8 and turns every byte that is not UTF-8 into
// U+FFFD, so a path named by another system (a drive folder or an audio file called "caf\xE9"
// in Latin-1) no longer names anything once it is a QString, and Qt's own listings leave such
// names out. An argument whose bytes decode and encode back unchanged is taken as it is. One
// that does not is bridged: its deepest component that is not UTF-8 is opened (O_PATH, kept
// open for the life of the process) and the argument becomes "/proc/self/fd/N/REST", which
// names the same file for every reader (Qt, FFmpeg, POSIX calls) and keeps the names below
// that component, such as an event folder's date, as they are. An argument that names nothing
// on disk is decoded as Qt would. Any thread.
namespace nativearguments
{
// argv[1] .. argv[argc - 1], each as described above.
QStringList fromCommandLine(int argc, char **argv);
// One argument.
QString fromNative(const QByteArray &bytes);
// The bytes of a path made by fromNative as the user gave them (a bridged prefix back to the
// original bytes), for listings that print paths; a stored text's bytes (fromStored); any other
// path encoded as Qt would.
QByteArray toNative(const QString &path);
// The same as text: the original bytes with those that are not UTF-8 shown as U+FFFD.
QString forDisplay(const QString &path);
// The same, with every byte that is not UTF-8 written as "\xNN", so the path reads as it was given.
QString forDisplayEscaped(const QString &path);
// Bytes as text, every byte that is not part of UTF-8 written as "\xNN".
QString escaped(const QByteArray &bytes);

// A path as text that keeps its bytes wherever text goes (the settings file, a message to the
// running program): the bytes of the path (toNative) with every byte that is not part of UTF-8
// (0x80-0xFF) written as the private-use character U+EF00 + byte; a UTF-8 path is itself (one
// that holds such a private-use character itself would be read back as those bytes). fromStored() gives back
// a path this process can open: the same text for a UTF-8 path, else the bytes bridged as fromNative() does,
// or (when nothing on disk stands for them now, a drive away) the stored text itself, which toNative() turns
// back into the bytes. Any thread; fromStored() looks at the disk only for a path that is not UTF-8.
QString toStored(const QString &path);
QString fromStored(const QString &text);
// The canonical path of an existing file or folder (symbolic links resolved), worked out on its
// bytes, so a path that is not UTF-8 stays the file it names; empty when it does not exist.
QString canonical(const QString &path);

// The arguments fromNative() could not keep: not UTF-8 and naming nothing on disk (a file still
// to be written), so the text they became names another file. A tool refuses them (refusal())
// rather than write to a different name.
QList<QByteArray> unkept();
// "ARG: a name that is not UTF-8 and names nothing yet cannot be used as given" for the first
// unkept argument; nothing when every argument was kept.
std::optional<QString> refusal();
} // namespace nativearguments
