#pragma once

// What the source files of TelemetryLoader share (TelemetryLoader*.cpp only): the box walk's
// findings, which the SEI walk reads through, and the rules for numbers that the message decoder
// and the samples both apply.

#include "platform/ByteSource.h"
#include "platform/media/Mp4BoxReader.h"
#include "telemetry/TelemetryLoader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace telemetryloader
{

// Where the walk finds things among the top-level boxes of a file.
struct FileLayout {
    std::optional<TelemetryLoader::ByteRange> mediaData; // content of the first mdat
    std::optional<TelemetryLoader::ByteRange> movie;     // content of the first moov
    bool readFailed = false;                             // the source came back short
};

// The first mdat and the first moov among the top-level boxes (TelemetryLoaderBoxes.cpp).
FileLayout readLayout(ByteSource &source);
// The codec named by the movie box of the layout; nullopt when the source fails the read.
std::optional<TelemetryLoader::VideoCodec> readMovieCodec(ByteSource &source, const FileLayout &layout);

// extractSeiPayload and removeEmulationPrevention into a buffer the caller reuses
// (TelemetryLoaderSei.cpp).
bool extractSeiPayloadInto(TelemetryLoader::Bytes nal, size_t headerLength, std::vector<uint8_t> &out);
void removeEmulationPreventionInto(TelemetryLoader::Bytes bytes, std::vector<uint8_t> &out);

inline double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}
inline float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}
// A double bound for a 32-bit float field: beyond the float range it would become an infinity.
inline double floatRangeOrZero(double value)
{
    return std::fabs(value) <= double(std::numeric_limits<float>::max()) ? value : 0.0;
}

} // namespace telemetryloader
