/*
 * Asks Qt's QStorageInfo about the volume holding a path and returns its user-available bytes, or
 * nullopt when unknown.
 */
#include "platform/FreeSpace.h"

#include <QStorageInfo>

std::optional<int64_t> FreeSpace::availableBytes(const QString &path)
{
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return std::nullopt;
    const qint64 available = info.bytesAvailable();
    if (available < 0)
        return std::nullopt;
    return available;
}
