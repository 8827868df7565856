#pragma once

#include "model/MinuteDurations.h"
#include "platform/ByteSource.h"
#include "telemetry/TelemetrySample.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// Decodes the telemetry that the cars write into the front camera's video stream: SEI units
// ahead of video frames, each carrying one protobuf message.
//
// Stateless; every call lists, reads and decodes afresh. Runs on the caller's thread and blocks
// on file access; touches no shared state beyond the MediaProbe cache, so calls may run on
// several threads at once. Never fails: anything unreadable or malformed gives fewer samples.
//
// Files are read with pread() into bounded buffers, never mapped or read whole: only the
// top-level box headers, the movie box, each NAL unit's length and first byte, and the SEI units
// themselves are read, so memory stays bounded whatever a file's size, and a file that another
// program cuts short during the walk gives no samples instead of a crash. Every number in a
// returned sample is finite.
//
// The steps below are public so that they can be tested one by one on plain bytes.
class TelemetryLoader
{
  public:
    TelemetryLoader() = delete;

    using Bytes = std::span<const uint8_t>;

    // Half-open byte range [begin, end) within a buffer.
    struct ByteRange {
        size_t begin = 0;
        size_t end = 0;
        friend bool operator==(const ByteRange &, const ByteRange &) = default;
    };

    // The codec of a file's first video sample entry: decides which NAL header layout is read.
    enum class VideoCodec { unknown, h264, h265 };

    // How one NAL unit counts in the SEI walk.
    enum class NalRole { seiH264, seiH265, frame, skipped };

    // One decoded SEI message; every field 0 or false until the message sets it. Floating-point
    // fields that arrive as NaN or infinity read as 0, and so do the acceleration fields (kept
    // as 32-bit floats in samples) beyond the float range.
    struct DecodedSeiMetadata {
        uint32_t version = 0;               // field 1, varint (low 32 bits)
        int64_t gearState = 0;              // field 2, varint
        uint64_t frameSeqNo = 0;            // field 3, varint
        float vehicleSpeedMPS = 0;          // field 4, 32-bit
        float acceleratorPedalPosition = 0; // field 5, 32-bit
        float steeringWheelAngle = 0;       // field 6, 32-bit
        bool blinkerOnLeft = false;         // field 7, varint
        bool blinkerOnRight = false;        // field 8, varint
        bool brakeApplied = false;          // field 9, varint
        int64_t autopilotState = 0;         // field 10, varint
        double latitude = 0;                // field 11, 64-bit
        double longitude = 0;               // field 12, 64-bit
        double headingDeg = 0;              // field 13, 64-bit
        double linearAccelX = 0;            // field 14, 64-bit
        double linearAccelY = 0;            // field 15, 64-bit
        double linearAccelZ = 0;            // field 16, 64-bit
        friend bool operator==(const DecodedSeiMetadata &, const DecodedSeiMetadata &) = default;
    };

    // One SEI payload and the index of the video frame it belongs to (the frame after it).
    struct SeiPayload {
        int64_t frameIndex = 0;
        std::vector<uint8_t> payload;
        friend bool operator==(const SeiPayload &, const SeiPayload &) = default;
    };

    // One decoded message placed in source time.
    struct DecodedFrame {
        DecodedSeiMetadata decoded;
        double seconds = 0;
    };

    // One SEI payload of a file, decoded: none when the message is undecodable.
    struct DecodedPayload {
        int64_t frameIndex = 0;
        std::optional<DecodedSeiMetadata> decoded;
    };

    // Where one front file's samples lie in source time, as loadTelemetry places them.
    struct FilePlacement {
        QString path;
        double startSeconds = 0;
        double frameRate = kFallbackFrameRate;
        // The file's length (CameraSources::fileLength), NaN when unknown.
        double lengthSeconds = 0;
        // The start comes from the minute durations; otherwise it follows the file before,
        // whose advance is taken as its length (0 when unknown: its payloads are not counted
        // before it is read, as loadTelemetry counts them).
        bool placedByMinute = false;
    };

    // One file's samples: speeds as sent or estimated from the GPS (not smoothed), each with a
    // new identifier; and how many payloads the file held.
    struct FileSamples {
        std::vector<TelemetrySample> samples;
        size_t payloadCount = 0;
    };

    struct Varint {
        uint64_t value = 0;
        size_t next = 0; // index just past the varint
        friend bool operator==(const Varint &, const Varint &) = default;
    };

    // What a car can report. A sample takes a value beyond these bounds as absent (0), as it
    // takes a value that is not finite: a latitude beyond ±90° or a longitude beyond ±180°
    // drops the whole position, a speed sent beyond the bound counts as not sent (the GPS
    // estimate may stand in), and the GPS estimate itself is bounded the same way.
    static constexpr double kMaxSpeedMetresPerSecond = 150;         // 540 km/h
    static constexpr double kMaxAcceleratorPercent = 100;           // from 0
    static constexpr double kMaxSteeringDegrees = 1080;             // three turns either way
    static constexpr double kMaxHeadingDegrees = 360;               // either way
    static constexpr double kMaxAccelerationMetresPerSecond2 = 200; // about 20 g on any axis

    // The frame rate used when a file's own is unknown or unusable.
    static constexpr double kFallbackFrameRate = 36.0;
    // A stream whose first this-many frames carry no payload is abandoned.
    static constexpr int64_t kFramesWithoutPayloadLimit = 2000;
    // Speeds are smoothed only when there are more samples than this.
    static constexpr size_t kSmoothingThreshold = 36;
    static constexpr size_t kSmoothingHalfWindow = 18;
    // Bounds of one file's walk, far beyond a minute of footage (about 2,200 frames): a larger or
    // planted file is walked only this far, so neither time nor memory grows without bound.
    static constexpr uint64_t kMaxUnitsPerFile = 2'000'000;
    static constexpr size_t kMaxPayloadsPerFile = 200'000;
    static constexpr size_t kMaxPayloadBytesPerFile = size_t(64) << 20;
    // SEI units larger than this (real ones hold a few hundred bytes) are skipped unread.
    static constexpr uint32_t kMaxSeiUnitBytes = 64 * 1024;

    // The event's samples: file by file in name order, in stream order within a file, placed in
    // the event's source time as the front camera's composition lays its files out.
    static std::vector<TelemetrySample> loadTelemetry(const QString &eventFolder,
                                                      const MinuteDurations &minuteDurations);

    // Seconds by which the first file is longer than its minute's shortest duration (never
    // negative; 0 for an empty list, no entry for the minute, or an unreadable file). Only the
    // first file is opened, and only when its minute has an entry.
    static double clipExcessDuration(const QStringList &files, const MinuteDurations &minuteDurations);

    // The event's front files placed in source time. Opens each file's header (cached).
    static std::vector<FilePlacement> placeFiles(const QStringList &files, const MinuteDurations &minuteDurations);
    // Files placed before, placed again by other minute durations from what their headers gave
    // (frame rates and lengths): what placeFiles gives for their paths, reading no file.
    static std::vector<FilePlacement> placeAgain(std::vector<FilePlacement> placed,
                                                 const MinuteDurations &minuteDurations);
    // The samples of one front file whose samples start at startSeconds: what loadTelemetry takes
    // from the file before it smooths the speeds of the whole event. Blocks on the file; any
    // thread. Time and memory linear in the file's units, no allocation per unit.
    static FileSamples fileSamples(const QString &path, double startSeconds, double frameRate);
    // New identifiers for samples: random version-4 identifiers from a generator seeded once
    // from the system's (QUuid::createUuid makes a system call per identifier).
    static void drawIds(std::span<TelemetrySample> samples);

    // --- Steps ---

    // The front files of a folder: regular, non-hidden entries whose name contains "front" and
    // whose extension is "mp4" in any case, sorted by name. Empty when the folder cannot be listed.
    static QStringList frontFiles(const QString &eventFolder);
    // The first 16 characters of the file name without its extension, or "" when shorter.
    static QString minuteKey(const QString &filePath);

    // The SEI payloads of one whole file read through source (see the class comment), as
    // collectSeiPayloads reads them from the first mdat with the codec of the movie box. nullopt
    // when the source fails a read within the size it reported: the file changed under the walk.
    static std::optional<std::vector<SeiPayload>> readSeiPayloads(ByteSource &source);

    // readSeiPayloads with each payload decoded as it is met.
    static std::optional<std::vector<DecodedPayload>> readDecodedPayloads(ByteSource &source);

    // Content of the first top-level "mdat" box, or none. Malformed box headers end the search.
    static std::optional<ByteRange> mediaDataRange(Bytes file);
    // The codec of the first video track's first sample entry (moov/trak/mdia/minf/stbl/stsd).
    static VideoCodec videoCodec(Bytes file);
    static NalRole classifyNal(uint8_t firstByte, VideoCodec codec);
    // The (frame index, payload) pairs of length-prefixed NAL units, in stream order, within the
    // bounds above.
    static std::vector<SeiPayload> collectSeiPayloads(Bytes mediaData,
                                                      VideoCodec codec = VideoCodec::unknown);
    // The message inside one SEI unit in the cars' framing, emulation prevention removed.
    static std::optional<std::vector<uint8_t>> extractSeiPayload(Bytes nal, size_t headerLength);
    static std::vector<uint8_t> removeEmulationPrevention(Bytes bytes);
    // None for fewer than 2 bytes; otherwise the fields read before the end or the first damage.
    static std::optional<DecodedSeiMetadata> decodeSeiMetadata(Bytes payload);
    static std::optional<Varint> readVarint(Bytes bytes, size_t index);
    // Eight bytes from index as little-endian; the caller makes sure they exist.
    static uint64_t readFixed64(Bytes bytes, size_t index);

    // The frame rate for timing a file: its nominal rate, or the fallback when it has no video
    // track or the rate is not a positive finite number.
    static double frameRate(bool hasVideo, double nominalFrameRate);
    // Frame index that the first sample is counted from (payloads on frames k, 2k, ... start at k).
    static int64_t baseFrame(const std::vector<SeiPayload> &payloads);
    // Decodes one payload of a file whose samples start at startSeconds; none when undecodable.
    static std::optional<DecodedFrame> decodeFrame(const SeiPayload &payload, int64_t baseFrame,
                                                   double startSeconds, double frameRate);
    // The sample of one decoded frame. previous is the frame before it in the same file (none
    // for a file's first), which gives the speed from GPS when the car sent none; only positions
    // with |latitude| <= 90 and |longitude| <= 180 (and neither 0) give a distance. Values no car
    // can report (see the bounds above) read as absent. Every value is on the grid a
    // TelemetryRecord keeps.
    static TelemetrySample makeSample(const DecodedFrame &frame, const DecodedFrame *previous);
    // Great-circle distance in metres (haversine, Earth diameter 12,742 km).
    static double haversineMeters(double latitude1, double longitude1, double latitude2, double longitude2);
    // Replaces each speed by the centred mean of up to 37 speeds, when there are more than 36
    // samples; every smoothed sample is a new sample with a new identifier.
    static void smoothSpeeds(std::vector<TelemetrySample> &samples);
    // The mean of `count` speeds (count >= 1) as the smoothing takes it; 0 when it is not finite.
    static double windowMean(const double *speeds, size_t count);

    // Where a file's samples begin in source time. With minute durations and an entry for the
    // file's minute, that minute's start (the sum of every earlier minute's duration), less the
    // excess for the first file; otherwise the running offset of the files read before.
    static double fileStartSeconds(size_t fileIndex, const QString &minuteKey, double runningOffset,
                                   double firstFileExcess, const MinuteDurations &minuteDurations);
    // Every minute's start on the source time line (the sum of the earlier minutes' durations),
    // found in one pass over the durations.
    static std::map<QString, double> minuteStartSeconds(const MinuteDurations &minuteDurations);
    // How far a file moves the running offset: its duration when positive, else its payload
    // count at its frame rate.
    static double fileAdvanceSeconds(double durationSeconds, size_t payloadCount, double frameRate);

  private:
    // makeSample with a null identifier, for samples whose identifier is drawn later.
    static TelemetrySample sampleWithoutId(const DecodedFrame &frame, const DecodedFrame *previous);
    // DecodedFrame for an already decoded message.
    static DecodedFrame placeFrame(const DecodedSeiMetadata &decoded, int64_t frameIndex, int64_t baseFrame,
                                   double startSeconds, double frameRate);
};
