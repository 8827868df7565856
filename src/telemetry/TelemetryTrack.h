#pragma once

#include "telemetry/TelemetryLoader.h"
#include "telemetry/TelemetryRecord.h"
#include "telemetry/TelemetrySample.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QThreadPool;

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
// ask, a part decoded again included.
//
// Residency: a track holds at most about Limits::residentSamples samples' records. Past that,
// evictFar lets go of the records of the parts farthest from a time; what the whole event is
// known by stays for every part ever decoded (its sample count, its flags and its route points),
// so sampleCount, the flags, the route and isComplete do not change when a part is let go. A part
// let go is filled in again with setPart. Lookups (sampleNear, smoothedSpeed) see only the parts
// held, a part let go as a part not yet in; forEachSample with a loader walks every sample.
//
// Plain value, not thread-safe; the parts are shared, immutable, so copies are cheap and may be
// read on other threads. Memory: 32 bytes a sample held, and about 40 bytes a route point.
class TelemetryTrack
{
  public:
    struct Limits {
        // Samples whose records are held at most (the parts near the playhead); a part is never
        // let go while it is the only one held.
        size_t residentSamples = std::numeric_limits<size_t>::max();
        // Route points kept: thinned never gives more than about this many.
        size_t routePoints = 50'000;
    };
    // Decodes the part of one file again (off the GUI thread: it reads the file).
    using PartLoader = std::function<std::vector<TelemetrySample>(size_t file)>;
    using Files = std::vector<TelemetryLoader::FilePlacement>;
    // Parts read ahead by fileLoader with a pool: a few files for each thread at once, about
    // 100 KB of samples each.
    static constexpr size_t kPartsReadAhead = 16;

    // No parts: complete and empty.
    TelemetryTrack() = default;
    // One part per file, none in yet; `fileStarts` are where the files begin in source time. The
    // track knows no files: its owner fills every part (fileLoader gives empty parts).
    explicit TelemetryTrack(std::vector<double> fileStarts) : TelemetryTrack(std::move(fileStarts), Limits())
    {
    }
    TelemetryTrack(std::vector<double> fileStarts, Limits limits);
    // One part per front file placed (TelemetryLoader::placeFiles), none in yet: the track
    // decodes its parts again from these files (fileLoader).
    explicit TelemetryTrack(Files files) : TelemetryTrack(std::move(files), Limits()) {}
    TelemetryTrack(Files files, Limits limits);
    // The files the parts come from, in part order; empty for a track made from starts alone.
    const Files &files() const;
    // The loader of this track's parts from its files (TelemetryLoader::fileSamples, as placed),
    // for forEachSample: nothing is read until it is called; any thread, one at a time. With a
    // pool, a part asked for is decoded together with the next parts this track decoded once
    // and let go (up to kPartsReadAhead), on the calling thread and the pool's idle ones, and
    // those are handed out as they are asked for: a walk over a long event reads several files
    // at once. A part beyond the files is empty.
    PartLoader fileLoader(QThreadPool *pool = nullptr) const;
    // A list already whole and smoothed (as loadTelemetry gives it): one part, complete.
    static TelemetryTrack whole(const std::vector<TelemetrySample> &samples);

    size_t fileCount() const { return m_summaries.size(); }
    double fileStart(size_t file) const { return m_starts[file]; }
    // Whether the part's records are held.
    bool holds(size_t file) const { return m_parts[file] != nullptr; }
    // Whether the part was ever decoded (held or let go since).
    bool wasDecoded(size_t file) const { return m_summaries[file] != nullptr; }
    // Fills in one file's part (speeds not smoothed); a part held is kept. A part let go takes
    // the samples of its file decoded again.
    void setPart(size_t file, const std::vector<TelemetrySample> &samples);
    // Lets go of the records of the parts farthest from `seconds` while more than the limit's
    // samples are held; never those of `keep` (a part just asked for, which a playhead reported
    // late may seem far from).
    void evictFar(double seconds, std::optional<size_t> keep = std::nullopt);
    // Every part was decoded once.
    bool isComplete() const { return m_decodedFiles == m_summaries.size(); }
    size_t heldFiles() const { return m_decodedFiles; }
    // Samples of every part decoded, held or not.
    size_t sampleCount() const { return m_sampleCount; }
    // Samples whose records are held.
    size_t residentSamples() const { return m_residentSamples; }
    // Whether every part decoded is held: forEachSample needs no loader.
    bool holdsAllDecoded() const { return m_residentFiles == m_decodedFiles; }
    bool empty() const { return m_sampleCount == 0; }
    // The files around `seconds` whose samples add up to about half the limit (the parts of
    // files not decoded yet counted at the mean of those decoded): the parts worth decoding
    // again when they were let go. First and last file, inclusive.
    std::pair<size_t, size_t> nearFiles(double seconds) const;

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
                for (size_t i = 0; i < m_parts[file]->size(); ++i)
                    visit(sampleAt(file, i, true));
    }
    // Calls `visit` with every sample of the files `first` to `last` (inclusive) of the parts
    // decoded, in order, speeds smoothed as a track holding them all smooths them: parts let go
    // (and, with `everyFile`, parts never decoded) are decoded with `load`, a few at a time, and
    // let go again. Blocks on `load`; any thread (it works on a copy).
    void forEachSample(const PartLoader &load, const std::function<void(const TelemetrySample &)> &visit,
                       size_t first = 0, size_t last = std::numeric_limits<size_t>::max(),
                       bool everyFile = false) const;
    // Every `stride`-th sample of every part decoded, counted from each part's first sample, with
    // its speed as sent: enough for drawing the route. The stride is the smallest power of two
    // that keeps the points within about min(most, Limits::routePoints) (plus one a part).
    std::vector<TelemetrySample> thinned(size_t most) const;
    // Whether a sample decoded was driven by the car itself, or under any Autopilot tier.
    bool anySelfDriving() const { return m_selfDriving; }
    bool anyAutopilot() const { return m_autopilot; }
    // Whether a sample decoded has a position (TelemetryRecord::hasPosition).
    bool anyPosition() const { return m_position; }

    // The speed the smoothing gives the sample at `index` of `file`: the mean of the speeds as
    // sent within 18 samples either side, across the neighbouring parts held (not across a part
    // not held); the speed as sent while 36 samples or fewer were decoded.
    double smoothedSpeed(size_t file, size_t index) const;

  private:
    // A sample kept for the route, with its index in its part.
    struct RoutePoint {
        uint32_t index = 0;
        TelemetryRecord record;
    };
    // What a part decoded is known by, held or not: its records' times count from `timeBase`,
    // their identifiers are drawn from `idSeries`; the route keeps every m_routeStride-th sample.
    struct PartSummary {
        int64_t timeBase = 0;
        uint64_t idSeries = 0;
        size_t count = 0;
        double firstSeconds = 0; // the first sample's time (not a number when it has none)
        std::vector<RoutePoint> route;
    };
    using Records = std::shared_ptr<const std::vector<TelemetryRecord>>;
    using Summary = std::shared_ptr<const PartSummary>;

    TelemetrySample sampleAt(size_t file, size_t index, bool smoothed) const;
    // Distance in seconds from `seconds` to the span of `file` (0 inside it).
    double distance(size_t file, double seconds) const;
    // The stride that keeps `samples` within `points` route points.
    static size_t routeStride(size_t samples, size_t points);
    void dropRecords(size_t file);

    Limits m_limits;
    std::shared_ptr<const Files> m_files; // null: none known
    std::vector<double> m_starts;
    std::vector<Summary> m_summaries;
    std::vector<Records> m_parts; // null: not held
    std::set<size_t> m_evictable; // held parts with records, the ones that may be let go
    size_t m_decodedFiles = 0;
    size_t m_residentFiles = 0;
    size_t m_sampleCount = 0;
    size_t m_residentSamples = 0;
    size_t m_routeStride = 1;
    bool m_smoothed = false; // the parts hold smoothed speeds already (whole())
    bool m_selfDriving = false;
    bool m_autopilot = false;
    bool m_position = false;
};
