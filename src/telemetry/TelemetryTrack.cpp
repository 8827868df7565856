/*
 * Keeps an event's telemetry as one part per front file, each stored as packed TelemetryRecords
 * and unpacked into samples on request. setPart packs a decoded file against a per-part time base
 * and, the first time, records a summary (count, first time, identifier series, thinned route) and
 * the event-wide flags, which outlive eviction; evictFar and dropRecords free records far from a
 * time. Lookups read only held parts, while the loader-taking forEachSample decodes missing parts
 * on a copy through a PartLoader such as fileLoader's, and nearFiles names the parts worth
 * restoring around a time.
 */
#include "telemetry/TelemetryTrack.h"

#include "platform/FanOut.h"
#include "telemetry/TelemetryLoader.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace
{

// How many parts either side a nearest sample is looked for in: parts are minutes, a sample
// counts within a second.
constexpr size_t kTrackNeighbourParts = 2;

} // namespace

// The starts are built in the delegated constructor's argument, before the body moves `files` into
// shared storage; in the other order they would be read from a moved-from list.
TelemetryTrack::TelemetryTrack(Files files, Limits limits)
    : TelemetryTrack(
          [&files] {
              std::vector<double> starts;
              starts.reserve(files.size());
              for (const TelemetryLoader::FilePlacement &p : files)
                  starts.push_back(p.startSeconds);
              return starts;
          }(),
          limits)
{
    m_files = std::make_shared<const Files>(std::move(files));
}

const TelemetryTrack::Files &TelemetryTrack::files() const
{
    static const Files none;
    return m_files ? *m_files : none;
}

TelemetryTrack::PartLoader TelemetryTrack::fileLoader(QThreadPool *pool) const
{
    // What the loader keeps between calls: the parts it may read ahead (decoded once, not held
    // by this track), and those read ahead and not asked for yet.
    struct ReadAhead {
        std::shared_ptr<const Files> files;
        std::vector<bool> lookAhead;
        std::map<size_t, std::vector<TelemetrySample>> decoded;
    };
    // The state is shared by every copy of the returned function and is not locked, so calls come
    // one at a time. Which parts may be read ahead is fixed here, from this track as it is now.
    auto state = std::make_shared<ReadAhead>();
    state->files = m_files;
    state->lookAhead.resize(m_parts.size());
    for (size_t f = 0; f < m_parts.size(); ++f)
        state->lookAhead[f] = wasDecoded(f) && !holds(f);
    return [state, pool](size_t file) -> std::vector<TelemetrySample> {
        const Files *files = state->files.get();
        if (!files || file >= files->size())
            return {};
        // A part read ahead is handed out once and forgotten; asking for it again decodes its file
        // anew.
        if (const auto found = state->decoded.find(file); found != state->decoded.end()) {
            std::vector<TelemetrySample> samples = std::move(found->second);
            state->decoded.erase(found);
            return samples;
        }
        // The asked part first, then later candidates not already waiting, skipping gaps, up to
        // kPartsReadAhead in all: part 5 with candidates 6, 7 and 9 gives {5, 6, 7, 9}. Without a
        // pool only the asked part is decoded.
        std::vector<size_t> batch{file};
        for (size_t f = file + 1; pool && f < files->size() && batch.size() < kPartsReadAhead; ++f)
            if (state->lookAhead[f] && !state->decoded.count(f))
                batch.push_back(f);
        std::vector<std::vector<TelemetrySample>> parts(batch.size());
        const auto decode = [&](int i) {
            const TelemetryLoader::FilePlacement &p = (*files)[batch[size_t(i)]];
            parts[size_t(i)] = TelemetryLoader::fileSamples(p.path, p.startSeconds, p.frameRate).samples;
        };
        // Each decode writes only its own slot of `parts`, so the batch can run through
        // fanout::each; a single part skips the pool.
        if (batch.size() > 1)
            fanout::each(int(batch.size()), *pool, decode);
        else
            decode(0);
        for (size_t i = 1; i < batch.size(); ++i)
            state->decoded.emplace(batch[i], std::move(parts[i]));
        return std::move(parts.front());
    };
}

TelemetryTrack::TelemetryTrack(std::vector<double> fileStarts, Limits limits)
    : m_limits(limits), m_starts(std::move(fileStarts)), m_summaries(m_starts.size()),
      m_parts(m_starts.size())
{
}

TelemetryTrack TelemetryTrack::whole(const std::vector<TelemetrySample> &samples)
{
    TelemetryTrack track(std::vector<double>{samples.empty() ? 0.0 : samples.front().time.seconds()});
    track.setPart(0, samples);
    // Set after setPart so smoothedSpeed returns the stored speeds instead of smoothing them
    // again.
    track.m_smoothed = true;
    return track;
}

size_t TelemetryTrack::routeStride(size_t samples, size_t points)
{
    size_t stride = 1;
    // The smallest power of two with samples <= stride × points, zero points counting as one:
    // 120,000 samples and 50,000 points go 1, 2, 4 and give 4.
    while (samples > stride * std::max<size_t>(points, 1))
        stride *= 2;
    return stride;
}

void TelemetryTrack::setPart(size_t file, const std::vector<TelemetrySample> &samples)
{
    if (file >= m_parts.size() || m_parts[file])
        return;
    Summary summary = m_summaries[file];
    // A part decoded before reuses its time base, so its records, route points and identifiers
    // match the first decoding; a new part counts from its first sample's time.
    const int64_t timeBase = summary           ? summary->timeBase
                             : samples.empty() ? 0
                                               : TelemetryRecord::timeValue(samples.front().time);
    auto records = std::make_shared<std::vector<TelemetryRecord>>();
    records->reserve(samples.size());
    for (const TelemetrySample &s : samples)
        records->push_back(TelemetryRecord::pack(s, timeBase));
    // Counts, route and flags are made on the first decoding only, so a part filled in again is
    // not counted twice.
    if (!summary) {
        m_sampleCount += samples.size();
        ++m_decodedFiles;
        // The route keeps every stride-th sample of each part; a longer track keeps fewer.
        const size_t stride = routeStride(m_sampleCount, m_limits.routePoints);
        // Strides are powers of two, so the old stride divides the new one and pruning keeps a
        // subset: going from 2 to 4 keeps indices 0, 4, 8. Summaries are copied before pruning
        // because copies of the track share them.
        if (stride != m_routeStride) {
            m_routeStride = stride;
            for (Summary &other : m_summaries) {
                if (!other)
                    continue;
                auto pruned = std::make_shared<PartSummary>(*other);
                std::erase_if(pruned->route, [stride](const RoutePoint &p) { return p.index % stride != 0; });
                other = std::move(pruned);
            }
        }
        auto made = std::make_shared<PartSummary>();
        made->timeBase = timeBase;
        // Identifiers come from this series and the index, so a sample keeps its identifier when
        // its part is decoded again.
        made->idSeries = QRandomGenerator::system()->generate64();
        made->count = records->size();
        made->firstSeconds = records->empty() ? 0.0 : records->front().seconds(timeBase);
        for (size_t i = 0; i < records->size(); ++i) {
            const TelemetryRecord &r = (*records)[i];
            m_selfDriving = m_selfDriving || r.isSelfDriving();
            m_autopilot = m_autopilot || r.isAutopilot();
            m_position = m_position || r.hasPosition();
            if (i % m_routeStride == 0)
                made->route.push_back(RoutePoint{uint32_t(i), r});
        }
        m_summaries[file] = std::move(made);
    }
    m_residentSamples += records->size();
    ++m_residentFiles;
    // An empty part is held but never evictable: it has no samples to free.
    if (!records->empty())
        m_evictable.insert(file);
    m_parts[file] = std::move(records);
}

double TelemetryTrack::distance(size_t file, double seconds) const
{
    // A part spans from its start to the next part's start; the last one is open-ended. With
    // starts 0, 60, 120, file 1 is 30 from 30 seconds and 10 from 130.
    const double start = m_starts[file];
    if (seconds < start)
        return start - seconds;
    if (file + 1 < m_starts.size() && seconds >= m_starts[file + 1])
        return seconds - m_starts[file + 1];
    return 0;
}

void TelemetryTrack::dropRecords(size_t file)
{
    // Needs the part held. Its summary stays, so it still counts as decoded.
    m_residentSamples -= m_parts[file]->size();
    --m_residentFiles;
    m_evictable.erase(file);
    m_parts[file].reset();
}

// Stops within the limit or when at most one evictable part besides `keep` remains; on equal
// distances the later part goes.
void TelemetryTrack::evictFar(double seconds, std::optional<size_t> keep)
{
    // The parts held lie around the time: the farthest is the first or the last (keep aside).
    while (m_residentSamples > m_limits.residentSamples &&
           m_evictable.size() > (keep && m_evictable.count(*keep) ? 2u : 1u)) {
        auto first = m_evictable.begin();
        auto last = std::prev(m_evictable.end());
        if (keep && *first == *keep)
            ++first;
        if (keep && *last == *keep)
            --last;
        dropRecords(distance(*first, seconds) > distance(*last, seconds) ? *first : *last);
    }
}

std::pair<size_t, size_t> TelemetryTrack::nearFiles(double seconds) const
{
    if (m_starts.empty())
        return {0, 0};
    // Parts not decoded yet count at the mean of those decoded, at least 1.
    const size_t mean = m_decodedFiles ? std::max<size_t>(1, m_sampleCount / m_decodedFiles) : 1;
    const auto count = [&](size_t file) { return m_summaries[file] ? m_summaries[file]->count : mean; };
    const size_t budget = m_limits.residentSamples / 2;
    // Starts from the part whose start is the last at or before `seconds` (part 0 before every
    // start) and adds the nearer neighbour, the earlier on a tie, until half the limit is reached:
    // a budget of 5,000 and parts of 2,000 give three parts.
    size_t lo = size_t(std::max<ptrdiff_t>(0, std::upper_bound(m_starts.begin(), m_starts.end(), seconds) -
                                                  m_starts.begin() - 1));
    size_t hi = lo;
    size_t total = count(lo);
    while (total < budget && (lo > 0 || hi + 1 < m_starts.size())) {
        const bool down =
            lo > 0 && (hi + 1 >= m_starts.size() || distance(lo - 1, seconds) <= distance(hi + 1, seconds));
        total += count(down ? --lo : ++hi);
    }
    return {lo, hi};
}

TelemetrySample TelemetryTrack::sampleAt(size_t file, size_t index, bool smoothed) const
{
    const PartSummary &summary = *m_summaries[file];
    TelemetrySample sample = (*m_parts[file])[index].unpack(
        summary.timeBase, TelemetryRecord::identifier(summary.idSeries, index));
    if (smoothed)
        sample.speedKMH = smoothedSpeed(file, index);
    return sample;
}

double TelemetryTrack::smoothedSpeed(size_t file, size_t index) const
{
    const std::vector<TelemetryRecord> &own = *m_parts[file];
    // A whole() track already holds smoothed speeds; at or under the loader's threshold the speed
    // is returned as sent.
    if (m_smoothed || m_sampleCount <= TelemetryLoader::kSmoothingThreshold)
        return own[index].speedKMH();
    constexpr size_t half = TelemetryLoader::kSmoothingHalfWindow;
    // The position of a sample among the samples held: a part and an index in it.
    struct Position {
        size_t file;
        size_t index;
    };
    // The sample before or after a position, across empty parts, never across one not held.
    const auto step = [this](Position p, bool forwards) -> std::optional<Position> {
        if (forwards && p.index + 1 < m_parts[p.file]->size())
            return Position{p.file, p.index + 1};
        if (!forwards && p.index > 0)
            return Position{p.file, p.index - 1};
        for (size_t f = p.file;;) {
            if (forwards ? f + 1 >= m_parts.size() : f == 0)
                return std::nullopt;
            f = forwards ? f + 1 : f - 1;
            if (!m_parts[f])
                return std::nullopt;
            if (!m_parts[f]->empty())
                return Position{f, forwards ? 0 : m_parts[f]->size() - 1};
        }
    };
    // The window in list order, so the sum is the one the whole list's smoothing takes.
    std::array<double, 2 * half + 1> window{};
    size_t earlier = 0;
    Position p{file, index};
    // Goes back up to `half` samples, then collects forward to `half` after; near an edge only
    // that side is short. With half 18, index 3 of the first part takes 3 before, itself and 18
    // after, 22 in all.
    while (earlier < half) {
        const auto previous = step(p, false);
        if (!previous)
            break;
        p = *previous;
        ++earlier;
    }
    size_t count = 0;
    for (;;) {
        window[count++] = (*m_parts[p.file])[p.index].speedKMH();
        if (count == earlier + half + 1)
            break;
        const auto next = step(p, true);
        if (!next)
            break;
        p = *next;
    }
    return TelemetryLoader::windowMean(window.data(), count);
}

std::optional<TelemetrySample> TelemetryTrack::sampleNear(double seconds, bool *beforeFirst) const
{
    if (beforeFirst)
        *beforeFirst = false;
    if (m_sampleCount == 0)
        return std::nullopt;
    if (beforeFirst) {
        for (const Summary &summary : m_summaries) {
            if (summary && summary->count > 0) {
                *beforeFirst = seconds < summary->firstSeconds;
                break;
            }
        }
        if (*beforeFirst)
            return std::nullopt;
    }
    // The part whose file begins last at or before the time, and its neighbours.
    const size_t at = size_t(std::max<ptrdiff_t>(
        0, std::upper_bound(m_starts.begin(), m_starts.end(), seconds) - m_starts.begin() - 1));
    const size_t first = at >= kTrackNeighbourParts ? at - kTrackNeighbourParts : 0;
    const size_t last = std::min(m_parts.size() - 1, at + kTrackNeighbourParts);
    // The first sample at or after the time and the last one before it, as a whole list has them.
    struct Found {
        size_t file = 0;
        size_t index = 0;
        double time = 0;
    };
    std::optional<Found> after;
    std::optional<Found> before;
    // `before` is updated in each part until one has a sample at or after the time, which ends the
    // search, so it is the last earlier sample found.
    for (size_t f = first; f <= last; ++f) {
        if (!m_parts[f] || m_parts[f]->empty())
            continue;
        const std::vector<TelemetryRecord> &part = *m_parts[f];
        const int64_t base = m_summaries[f]->timeBase;
        const auto it =
            std::lower_bound(part.begin(), part.end(), seconds,
                             [base](const TelemetryRecord &a, double v) { return a.seconds(base) < v; });
        if (it != part.end() && !after)
            after = Found{f, size_t(it - part.begin()), it->seconds(base)};
        if (it != part.begin()) {
            const auto prev = std::prev(it);
            before = Found{f, size_t(prev - part.begin()), prev->seconds(base)};
        }
        if (after)
            break;
    }
    std::optional<Found> best = after;
    // A tie goes to the earlier sample: with samples at 10.25 and 10.75, 10.5 gives 10.25. The
    // chosen one must be strictly under a second away.
    if (before && (!best || std::abs(before->time - seconds) <= std::abs(best->time - seconds)))
        best = before;
    if (!best || std::abs(best->time - seconds) >= 1.0)
        return std::nullopt;
    return sampleAt(best->file, best->index, true);
}

std::vector<TelemetrySample> TelemetryTrack::samples() const
{
    // The samples keep their identifiers, so a sample of the list and the same sample looked up
    // are one sample.
    std::vector<TelemetrySample> all;
    all.reserve(m_residentSamples);
    forEachSample([&all](TelemetrySample sample) { all.push_back(std::move(sample)); });
    return all;
}

void TelemetryTrack::forEachSample(const PartLoader &load,
                                   const std::function<void(const TelemetrySample &)> &visit, size_t first,
                                   size_t last, bool everyFile) const
{
    if (m_parts.empty())
        return;
    last = std::min(last, m_parts.size() - 1);
    constexpr size_t half = TelemetryLoader::kSmoothingHalfWindow;
    // A copy holds the parts decoded here; the caller's track is not touched.
    TelemetryTrack copy = *this;
    // Only parts this call decoded are let go again; parts the track already held stay in the
    // copy.
    std::set<size_t> loaded;
    const auto wanted = [&](size_t f) { return everyFile || copy.wasDecoded(f); };
    const auto ensure = [&](size_t f) {
        if (!copy.holds(f)) {
            copy.setPart(f, load(f));
            loaded.insert(f);
        }
    };
    for (size_t f = first; f <= last; ++f) {
        if (!wanted(f))
            continue;
        ensure(f);
        // The parts the smoothing of this part's samples reaches into, either way.
        size_t reach = 0;
        // Neighbours on each side are filled until they hold half a window of samples or a part
        // not wanted is met, so the smoothing sees what a track holding every wanted part would.
        for (size_t g = f; g-- > 0 && reach < half && wanted(g);) {
            ensure(g);
            reach += copy.m_parts[g]->size();
        }
        reach = 0;
        for (size_t g = f + 1; g < m_parts.size() && reach < half && wanted(g); ++g) {
            ensure(g);
            reach += copy.m_parts[g]->size();
        }
        for (size_t i = 0; i < copy.m_parts[f]->size(); ++i)
            visit(copy.sampleAt(f, i, true));
        // Let go of what the next part's smoothing no longer reaches.
        size_t behind = 0;
        // Walks back from f counting samples; a loaded part with half a window already counted
        // above it is dropped. Ends at part 0, or once that much is counted and no loaded part
        // lies below.
        for (size_t g = f + 1; g-- > 0;) {
            if (behind >= half && loaded.erase(g))
                copy.dropRecords(g);
            if (copy.m_parts[g])
                behind += copy.m_parts[g]->size();
            if (g == 0 || (behind >= half && (loaded.empty() || *loaded.begin() >= g)))
                break;
        }
    }
}

std::vector<TelemetrySample> TelemetryTrack::thinned(size_t most) const
{
    // At least the route's stride, since routes hold only its multiples: 400,000 samples, a route
    // stride of 8 and most 1,000 give 512.
    const size_t stride = std::max(
        m_routeStride, routeStride(m_sampleCount, std::min(std::max<size_t>(most, 1), m_limits.routePoints)));
    std::vector<TelemetrySample> out;
    for (const Summary &summary : m_summaries) {
        if (!summary)
            continue;
        // Parts let go still give their points from the summaries, speeds as sent.
        for (const RoutePoint &p : summary->route)
            if (p.index % stride == 0)
                out.push_back(p.record.unpack(summary->timeBase,
                                              TelemetryRecord::identifier(summary->idSeries, p.index)));
    }
    return out;
}
