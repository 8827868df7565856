#pragma once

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
// Plain value, not thread-safe; the parts are shared, immutable, so copies are cheap. Memory:
// the samples of the parts held, nothing per sample beyond them.
class TelemetryTrack
{
  public:
    using Part = std::shared_ptr<const std::vector<TelemetrySample>>;

    // No parts: complete and empty.
    TelemetryTrack() = default;
    // One part per file, none in yet; `fileStarts` are where the files begin in source time.
    explicit TelemetryTrack(std::vector<double> fileStarts);
    // A list already whole and smoothed (as loadTelemetry gives it): one part, complete.
    static TelemetryTrack whole(std::vector<TelemetrySample> samples);

    size_t fileCount() const { return m_parts.size(); }
    double fileStart(size_t file) const { return m_starts[file]; }
    bool holds(size_t file) const { return m_parts[file] != nullptr; }
    // Fills in one file's part (speeds not smoothed); a part already in is kept.
    void setPart(size_t file, std::vector<TelemetrySample> samples);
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
    // Every `stride`-th sample held (stride >= 1), enough for drawing the route: at most about
    // `most` samples.
    std::vector<TelemetrySample> thinned(size_t most) const;
    // Whether a sample held was driven by the car itself, or under any Autopilot tier.
    bool anySelfDriving() const { return m_selfDriving; }
    bool anyAutopilot() const { return m_autopilot; }

    // The speed the smoothing gives the sample at `index` of `file`: the mean of the speeds as
    // sent within 18 samples either side, across the neighbouring parts held (not across a part
    // still missing); the speed as sent while 36 samples or fewer are held.
    double smoothedSpeed(size_t file, size_t index) const;

  private:
    std::vector<double> m_starts;
    std::vector<Part> m_parts;
    size_t m_heldFiles = 0;
    size_t m_sampleCount = 0;
    bool m_smoothed = false; // the parts hold smoothed speeds already (whole())
    bool m_selfDriving = false;
    bool m_autopilot = false;
};
