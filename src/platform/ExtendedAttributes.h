#pragma once

#include <QByteArray>
#include <QString>

// Extended attributes of files and folders, behind an interface so tests can stand in a file
// system that has none (ENOTSUP) or refuses access (EACCES).
//
// Errors are errno values (0 = success). Reading follows symbolic links. Writing and removing
// act only on real directories: the folder is opened without following a symbolic link
// (O_NOFOLLOW | O_DIRECTORY) and changed through that descriptor, so a link swapped in between a
// check and the write cannot redirect it (ELOOP for a link, ENOTDIR for anything else).
class ExtendedAttributes
{
  public:
    struct Value {
        QByteArray bytes;
        int error = 0; // ENODATA when the attribute is absent
    };

    // Values larger than this are not read (EFBIG): no file system used here stores more.
    static constexpr qsizetype maxValueSize = 1024 * 1024;

    virtual ~ExtendedAttributes() = default;

    virtual Value get(const QString &path, const QByteArray &name) const = 0;
    virtual int set(const QString &directory, const QByteArray &name, const QByteArray &value) = 0;
    // ENODATA when there was nothing to remove.
    virtual int remove(const QString &directory, const QByteArray &name) = 0;

    // The machine's attributes (getxattr, fsetxattr, fremovexattr). Thread-safe.
    static ExtendedAttributes &system();
};
