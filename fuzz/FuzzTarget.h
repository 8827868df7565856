#pragma once

// Shared by the fuzz targets: each target defines LLVMFuzzerTestOneInput, the entry point that
// libFuzzer drives (scripts/fuzz.sh) and that ReplayMain.cpp feeds with the committed corpus in
// the normal build (one ctest test per target).

#include <QByteArray>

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

} // namespace fuzz
