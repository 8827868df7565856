#pragma once

// Shared by the fuzz targets: each target defines LLVMFuzzerTestOneInput, the entry point that
// libFuzzer drives (scripts/fuzz.sh) and that ReplayMain.cpp feeds with the committed corpus in
// the normal build (one ctest test per target).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz
{

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// A broken invariant is a finding: report it and abort, so both libFuzzer and the replay stop.
inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

// Writes the input to a file of the given name in a folder private to this run, for the readers
// that take a path (media files, .trashinfo files); the same path each time, rewritten.
inline QString asFile(const uint8_t *data, size_t size, const QString &name)
{
    static QTemporaryDir folder;
    check(folder.isValid(), "a temporary folder for the inputs");
    const QString path = folder.filePath(name);
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the input file can be written");
    check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
          "the input is written whole");
    return path;
}

} // namespace fuzz
