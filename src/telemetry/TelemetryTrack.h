#pragma once

#include "telemetry/TelemetryRecord.h"
#include "telemetry/TelemetrySample.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// An event's telemetry as it arrives: one part per front file, in the files' order, each part
// filled in when its file is decoded (TelemetryLoader::fileSamples: speeds as sent, not yet
// smoothed), in any order. Answers what the viewer asks of the telemetry from the parts it
// holds; once every part is in, every answer is the one the whole list of
// TelemetryLoader::loadTelemetry gives (identifiers aside).
//
// The samples are kept as TelemetryRecords (32 bytes each, values on its grid, which is the grid
// the loader gives them on) and built as they are asked for; the smoothed speeds of a track
// filled file by file are the loader's exactly, those of a whole list (whole()) are kept on the
// grid too (within 0.005 km/h). Each sample's identifier is the track's own, the same at every
// ask.
//
// Plain value, not thread-safe; the parts are shared, immutable, so copies are cheap and may be
// read on other threads. Memory: 32 bytes a sample held, nothing else per sample.
class TelemetryTrack
{
  public:
    // No parts: complete and empty.
    TelemetryTrack() = default;
    // One part per file, none in yet; `fileStarts` are where the files begin in source time.
    explicit TelemetryTrack(std::vector<double> fileStarts);
    // A list already whole and smoothed (as loadTelemetry gives it): one part, complete.
    static TelemetryTrack whole(const std::vector<TelemetrySample> &samples);

    size_t fileCount() const { return m_parts.size(); }
    double fileStart(size_t file) const { return m_starts[file]; }
    bool holds(size_t file) const { return m_parts[file] != nullptr; }
    // Fills in one file's part (speeds not smoothed); a part already in is kept.
    void setPart(size_t file, const std::vector<TelemetrySample> &samples);
    bool isComplete() const { return m_heldFiles == m_parts.size(); }
    size_t heldFiles() const { return m_heldFiles; }
    size_t sampleCount() const { return m_sampleCount; }
    bool empty() const { return m_sampleCount == 0; }

    // The sample nearest to `seconds` within a second (the earlier of two as near), with its
    // smoothed speed; none in a gap. `beforeFirst` tells whether `seconds` lies before the
    // first sample held.
    std::optional<TelemetrySample> sampleNear(double seconds, bool *beforeFirst = nullptr) const;
    // Every sample held, in order, speeds smoothed: loadTelemetry's list once complete, each
    // sample with the identifier sampleNear gives it.
    std::vector<TelemetrySample> samples() const;
    // Calls `visit` with every sample samples() holds, in order, one at a time (no list made).
    template <typename Visit> void forEachSample(Visit &&visit) const
    {
        for (size_t file = 0; file < m_parts.size(); ++file)
            if (m_parts[file])
                for (size_t i = 0; i < m_parts[file]->records.size(); ++i)
                    visit(sampleAt(file, i, true));
    }
    // Every `stride`-th sample held (stride >= 1), enough for drawing the route: at most about
    // `most` samples.
    std::vector<TelemetrySample> thinned(size_t most) const;
    // Whether a sample held was driven by the car itself, or under any Autopilot tier.
    bool anySelfDriving() const { return m_selfDriving; }
    bool anyAutopilot() const { return m_autopilot; }
    // Whether a sample held has a position (TelemetryRecord::hasPosition).
    bool anyPosition() const { return m_position; }

    // The speed the smoothing gives the sample at `index` of `file`: the mean of the speeds as
    // sent within 18 samples either side, across the neighbouring parts held (not across a part
    // still missing); the speed as sent while 36 samples or fewer are held.
    double smoothedSpeed(size_t file, size_t index) const;

  private:
    // One file's records, their times counted from `timeBase`, their identifiers drawn from
    // `idSeries`.
    struct PartRecords {
        int64_t timeBase = 0;
        uint64_t idSeries = 0;
        std::vector<TelemetryRecord> records;
    };
    using Part = std::shared_ptr<const PartRecords>;

    TelemetrySample sampleAt(size_t file, size_t index, bool smoothed) const;

    std::vector<double> m_starts;
    std::vector<Part> m_parts;
    size_t m_heldFiles = 0;
    size_t m_sampleCount = 0;
    bool m_smoothed = false; // the parts hold smoothed speeds already (whole())
    bool m_selfDriving = false;
    bool m_autopilot = false;
    bool m_position = false;
};
