#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class VolumeLayout;

// A folder under which library events lie (a drive's TeslaCam folder, say), identified by its
// standardized path.
struct LibraryRoot {
    QString path;
    QString name;                      // the last path component of `path`
    std::optional<QString> volumeName; // the volume's name when the root lies on one

    static LibraryRoot make(const QString &path, const VolumeLayout &volumes);
    friend bool operator==(const LibraryRoot &, const LibraryRoot &) = default;
};

// The root of an event: of the candidate folders, the longest one that covers the event folder
// (the event path begins with it followed by "/"; a candidate equal to the event path does not
// cover it); without one, the event folder's parent. `eventPath` is standardized. Pure.
QString rootPath(const QString &eventPath, const QSet<QString> &candidates);
// The covering candidate alone; nullopt when none covers the event.
std::optional<QString> coveringRoot(const QString &eventPath, const QSet<QString> &candidates);
