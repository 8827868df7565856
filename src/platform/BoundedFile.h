#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// Bounded reads of files that travel with event folders (event.json, sidecars, LUT files):
// outside input, so only regular files are read and only up to a size cap.

// Size caps for the outside files the program reads whole.
inline constexpr int64_t kEventJsonMaxBytes = int64_t(1) << 20; // event.json: 1 MiB
inline constexpr int64_t kSidecarMaxBytes = int64_t(32) << 20;  // the per-event sidecar: 32 MiB
inline constexpr int64_t kCubeMaxBytes = int64_t(64) << 20;     // .cube LUT files: 64 MiB
inline constexpr int64_t kSettingsMaxBytes = int64_t(64) << 20; // the user-defaults document: 64 MiB

// Whether a symbolic link that the path itself names is followed (to a regular file) or refused.
// The program's own files (its caches) refuse one: nobody has reason to put one there.
enum class FinalLink { follow, refuse };

// Opens the path (without blocking on FIFOs or devices), checks the opened file with fstat()
// and reads it whole. Returns nullopt when the file is missing or unreadable, is not a regular
// file (directories, FIFOs, sockets and devices are refused; a symbolic link to a regular file
// is followed unless `link` refuses it), is larger than maxBytes, or changes size while being
// read; no more than maxBytes are ever read. A regular empty file gives an empty array. Blocks
// on file access; safe on any thread.
std::optional<QByteArray> readBounded(const QString &path, int64_t maxBytes,
                                      FinalLink link = FinalLink::follow);
