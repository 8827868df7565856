// The mount table (/proc/self/mountinfo) as the drive watcher reads it: any text gives at most an
// entry a line, each of an absolute mount point the layout then finds, and the real mounts are
// taken from them.

#include "FuzzTarget.h"

#include "platform/MountWatcher.h"
#include "platform/VolumeLayout.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::vector<MountEntry> table = VolumeLayout::parseMountTable(text);
    fuzz::check(table.size() <= size_t(text.count(QLatin1Char('\n'))) + 1, "at most one entry a line");
    for (const MountEntry &entry : table)
        fuzz::check(!entry.mountPoint.isEmpty(), "every entry names its mount point");
    const std::vector<MountEntry> real = MountWatcher::realMounts(table);
    fuzz::check(real.size() <= table.size(), "real mounts come from the table");
    for (const MountEntry &entry : real)
        fuzz::check(!MountWatcher::isPseudoFilesystem(entry.fsType), "no pseudo file system is real");

    // The same table through the layout's queries (which read it again each time).
    const VolumeLayout layout(
        VolumeLayout::defaultMountRoots(), [&text] { return text; },
        QStringLiteral("/nonexistent-sys-block"));
    for (size_t i = 0; i < std::min<size_t>(table.size(), 16); ++i) {
        fuzz::check(table[i].mountPoint.startsWith(QLatin1Char('/')), "mount points are absolute");
        fuzz::check(layout.isMountPoint(table[i].mountPoint), "a listed mount point is one");
        layout.mountFor(table[i].mountPoint);
        layout.volumeMountPath(table[i].mountPoint);
    }
    return 0;
}
