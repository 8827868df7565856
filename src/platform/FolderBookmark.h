#pragma once

#include "platform/VolumeLayout.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// A remembered folder that can be found again after its volume was mounted somewhere else.
//
// The bytes are compact JSON {"path", "volumeUUID", "relativePath"}: the standardized path at
// creation, the filesystem UUID of the volume holding it (empty when the volume has none, such
// as a tmpfs) and the folder's path inside that filesystem, from the filesystem's own root and
// without a leading slash (so a bind mount of a sub-folder still finds it). Both paths are kept
// as stored text (nativearguments::toStored), so a name that is not UTF-8 keeps its bytes;
// `path` in memory is one this process opens (fromStored), `relativePath` stays stored text.
//
// Resolving prefers the volume: when the UUID is known, the folder is looked for on every
// mount of that filesystem, at the stored path first; a folder that merely exists at the old
// path while the volume is not mounted (an empty mount-point folder, another drive of the same
// name) does not count. Without a UUID only the stored path is tried. Plain value; the mount
// table and UUID lookup are injected, so tests need no devices. Thread-safe as long as the
// injected readers are.
struct FolderBookmark {
    QString path;
    QString volumeUUID;
    QString relativePath;

    // The filesystem UUID of a mounted filesystem; nullopt when it has none.
    using VolumeUuidLookup = std::function<std::optional<QString>(const MountEntry &)>;
    struct Volumes {
        VolumeLayout layout;
        VolumeUuidLookup uuidOf;
    };
    // The machine's mount table and /dev/disk/by-uuid.
    static Volumes systemVolumes();
    // Looks the mount's device up among the links of `byUuidFolder` (by device number, then by
    // the device path the mount names).
    static std::optional<QString>
    systemVolumeUUID(const MountEntry &mount,
                     const QString &byUuidFolder = QStringLiteral("/dev/disk/by-uuid"));

    enum class Status {
        resolved,         // `path` is where the folder is now
        missing,          // the volume is there (or none was recorded) but the folder is not
        volumeNotMounted, // the recorded volume is not in the mount table
        invalid,          // the bytes are no bookmark
    };
    struct Resolution {
        Status status = Status::invalid;
        QString path;         // set when resolved
        bool isStale = false; // resolved somewhere other than the stored path: renew the bookmark
    };

    // A bookmark of an existing file or folder; nullopt when nothing exists at the path.
    static std::optional<FolderBookmark> create(const QString &path, const Volumes &volumes);

    QByteArray toBytes() const;
    // nullopt for bytes that are not a well-formed bookmark (no absolute path, a relative path
    // that climbs with "..", wrong types, more than 64 KiB).
    static std::optional<FolderBookmark> fromBytes(const QByteArray &bytes);

    Resolution resolve(const Volumes &volumes) const;
    static Resolution resolve(const QByteArray &bytes, const Volumes &volumes);

    friend bool operator==(const FolderBookmark &, const FolderBookmark &) = default;
};
