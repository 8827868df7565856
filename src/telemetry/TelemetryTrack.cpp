#include "telemetry/TelemetryTrack.h"

#include "telemetry/TelemetryLoader.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

// How many parts either side a nearest sample is looked for in: parts are minutes, a sample
// counts within a second.
constexpr size_t kNeighbourParts = 2;

} // namespace

TelemetryTrack::TelemetryTrack(std::vector<double> fileStarts)
    : m_starts(std::move(fileStarts)), m_parts(m_starts.size())
{
}

TelemetryTrack TelemetryTrack::whole(const std::vector<TelemetrySample> &samples)
{
    TelemetryTrack track({samples.empty() ? 0.0 : samples.front().time.seconds()});
    track.setPart(0, samples);
    track.m_smoothed = true;
    return track;
}

void TelemetryTrack::setPart(size_t file, const std::vector<TelemetrySample> &samples)
{
    if (file >= m_parts.size() || m_parts[file])
        return;
    auto part = std::make_shared<PartRecords>();
    part->timeBase = samples.empty() ? 0 : TelemetryRecord::timeValue(samples.front().time);
    part->idSeries = QRandomGenerator::system()->generate64();
    part->records.reserve(samples.size());
    for (const TelemetrySample &s : samples) {
        part->records.push_back(TelemetryRecord::pack(s, part->timeBase));
        m_selfDriving = m_selfDriving || part->records.back().isSelfDriving();
        m_autopilot = m_autopilot || part->records.back().isAutopilot();
        m_position = m_position || part->records.back().hasPosition();
    }
    m_sampleCount += samples.size();
    m_parts[file] = std::move(part);
    ++m_heldFiles;
}

TelemetrySample TelemetryTrack::sampleAt(size_t file, size_t index, bool smoothed) const
{
    const PartRecords &part = *m_parts[file];
    TelemetrySample sample =
        part.records[index].unpack(part.timeBase, TelemetryRecord::identifier(part.idSeries, index));
    if (smoothed)
        sample.speedKMH = smoothedSpeed(file, index);
    return sample;
}

double TelemetryTrack::smoothedSpeed(size_t file, size_t index) const
{
    const std::vector<TelemetryRecord> &own = m_parts[file]->records;
    if (m_smoothed || m_sampleCount <= TelemetryLoader::kSmoothingThreshold)
        return own[index].speedKMH();
    constexpr size_t half = TelemetryLoader::kSmoothingHalfWindow;
    // The position of a sample among the samples held: a part and an index in it.
    struct Position {
        size_t file;
        size_t index;
    };
    // The sample before or after a position, across empty parts, never across a missing one.
    const auto step = [this](Position p, bool forwards) -> std::optional<Position> {
        if (forwards && p.index + 1 < m_parts[p.file]->records.size())
            return Position{p.file, p.index + 1};
        if (!forwards && p.index > 0)
            return Position{p.file, p.index - 1};
        for (size_t f = p.file;;) {
            if (forwards ? f + 1 >= m_parts.size() : f == 0)
                return std::nullopt;
            f = forwards ? f + 1 : f - 1;
            if (!m_parts[f])
                return std::nullopt;
            if (!m_parts[f]->records.empty())
                return Position{f, forwards ? 0 : m_parts[f]->records.size() - 1};
        }
    };
    // The window in list order, so the sum is the one the whole list's smoothing takes.
    std::array<double, 2 * half + 1> window{};
    size_t earlier = 0;
    Position p{file, index};
    while (earlier < half) {
        const auto previous = step(p, false);
        if (!previous)
            break;
        p = *previous;
        ++earlier;
    }
    size_t count = 0;
    for (;;) {
        window[count++] = m_parts[p.file]->records[p.index].speedKMH();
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
        for (const Part &part : m_parts) {
            if (part && !part->records.empty()) {
                *beforeFirst = seconds < part->records.front().seconds(part->timeBase);
                break;
            }
        }
        if (*beforeFirst)
            return std::nullopt;
    }
    // The part whose file begins last at or before the time, and its neighbours.
    const size_t at = size_t(std::max<ptrdiff_t>(
        0, std::upper_bound(m_starts.begin(), m_starts.end(), seconds) - m_starts.begin() - 1));
    const size_t first = at >= kNeighbourParts ? at - kNeighbourParts : 0;
    const size_t last = std::min(m_parts.size() - 1, at + kNeighbourParts);
    // The first sample at or after the time and the last one before it, as a whole list has them.
    struct Found {
        size_t file = 0;
        size_t index = 0;
        double time = 0;
    };
    std::optional<Found> after;
    std::optional<Found> before;
    for (size_t f = first; f <= last; ++f) {
        if (!m_parts[f] || m_parts[f]->records.empty())
            continue;
        const std::vector<TelemetryRecord> &part = m_parts[f]->records;
        const int64_t base = m_parts[f]->timeBase;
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
    all.reserve(m_sampleCount);
    forEachSample([&all](TelemetrySample sample) { all.push_back(std::move(sample)); });
    return all;
}

std::vector<TelemetrySample> TelemetryTrack::thinned(size_t most) const
{
    const size_t stride =
        std::max<size_t>(1, (m_sampleCount + std::max<size_t>(most, 1) - 1) / std::max<size_t>(most, 1));
    std::vector<TelemetrySample> out;
    out.reserve(m_sampleCount / stride + 1);
    size_t position = 0;
    for (size_t file = 0; file < m_parts.size(); ++file) {
        if (!m_parts[file])
            continue;
        const size_t size = m_parts[file]->records.size();
        for (; position < size; position += stride)
            out.push_back(sampleAt(file, position, false));
        position -= size;
    }
    return out;
}
