#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Free space of the file system that holds a path, as the current user may use it.
// Thread-safe.
class FreeSpace
{
  public:
    // Bytes available to this user on the volume of `path` (which must exist); nullopt when the
    // volume cannot be asked.
    static std::optional<int64_t> availableBytes(const QString &path);
};
