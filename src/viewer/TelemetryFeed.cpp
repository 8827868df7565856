/*
 * Places the telemetry files once in a runner job, then keeps up to kInFlight decode jobs going.
 * Each job posts its samples back to this object through a guarded route. place, take and
 * setPlayhead all call pump, which asks nextFile for the nearest open file until the in-flight
 * limit is reached or no file is left. take stores the samples and lets far files go. It also
 * throttles arrived so that only one emission is posted at a time.
 */
#include "viewer/TelemetryFeed.h"

#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>

TelemetryFeed::TelemetryFeed(const QString &folder, MinuteDurations durations, Runner runner,
                             TelemetryTrack::Limits limits, QObject *parent)
    : QObject(parent), m_folder(folder), m_durations(std::move(durations)), m_runner(std::move(runner)),
      m_limits(limits)
{
}

TelemetryFeed::Runner TelemetryFeed::onPool(QThreadPool &pool)
{
    // Priority 1 starts each job ahead of the pool's default-priority work; the job is wrapped by
    // handover::carry first.
    return [&pool](std::function<void()> job) { pool.start(handover::carry(std::move(job)), 1); };
}

TelemetryFeed::~TelemetryFeed() = default;

void TelemetryFeed::start(TelemetryTrack::Files placedBefore)
{
    const guarded::Route back(this);
    // The job works on copies of the folder, durations and placements; this is used only inside
    // the reply posted back through the route.
    m_runner([back, this, folder = m_folder, durations = m_durations, before = std::move(placedBefore)]() mutable {
        // An empty list means a first placement from the folder's front files; otherwise the
        // earlier placements are placed again.
        auto placements = before.empty()
                              ? TelemetryLoader::placeFiles(TelemetryLoader::frontFiles(folder), durations)
                              : TelemetryLoader::placeAgain(std::move(before), durations);
        back.post([this, placements = std::move(placements)]() mutable { place(std::move(placements)); });
    });
}

void TelemetryFeed::place(std::vector<TelemetryLoader::FilePlacement> placements)
{
    m_track = TelemetryTrack(std::move(placements), m_limits);
    m_placed = true;
    pump();
    // With no files no decode ever arrives, so arrived is emitted here to show listeners the empty
    // track.
    if (m_track.files().empty())
        emit arrived();
}

bool TelemetryFeed::tellsArrival(size_t heldFiles, size_t files, bool underPlayhead)
{
    // For example, 1000 files give every = 31, so about 32 arrivals are told besides the
    // playhead's file and the last one. Under 32 files every is 1, so each arrival is told.
    const size_t every = std::max<size_t>(1, files / kArrivalsPerFill);
    return underPlayhead || heldFiles >= files || heldFiles % every == 0;
}

bool TelemetryFeed::isUnderPlayhead(size_t file) const
{
    const TelemetryTrack::Files &files = m_track.files();
    const TelemetryLoader::FilePlacement &p = files[file];
    const bool lastFile = file + 1 == files.size();
    const double end = lastFile ? std::numeric_limits<double>::infinity() : files[file + 1].startSeconds;
    // A file covers its start up to the next file's start; the first file also takes earlier
    // times, and the last has no end.
    return (file == 0 || m_playhead >= p.startSeconds) && m_playhead < end;
}

void TelemetryFeed::setPlayhead(double sourceSeconds)
{
    m_playhead = sourceSeconds;
    // Only a track that let files go has any to decode again.
    if (m_placed && !m_track.holdsAllDecoded())
        pump();
}

std::optional<size_t> TelemetryFeed::nextFile() const
{
    const TelemetryTrack::Files &files = m_track.files();
    const auto distance = [this, &files](size_t file) {
        const TelemetryLoader::FilePlacement &p = files[file];
        // distance is 0 inside a file's span, else the gap to its nearer edge; a non-finite or
        // negative length counts as 0.
        const double length = std::isfinite(p.lengthSeconds) ? std::max(0.0, p.lengthSeconds) : 0.0;
        if (m_playhead < p.startSeconds)
            return p.startSeconds - m_playhead;
        return std::max(0.0, m_playhead - (p.startSeconds + length));
    };
    const std::pair<size_t, size_t> near =
        m_track.holdsAllDecoded() ? std::pair<size_t, size_t>{1, 0} : m_track.nearFiles(m_playhead);
    const auto open = [this, near](size_t file) {
        return !m_track.holds(file) && !m_inFlight.count(file) &&
               (!m_track.wasDecoded(file) || (file >= near.first && file <= near.second));
    };
    const size_t count = files.size();
    if (count == 0)
        return std::nullopt;
    // Outwards from the file under the playhead: the files lie in time order.
    size_t at = 0;
    // at becomes the last file that starts at or before the playhead, or 0 when none does.
    while (at + 1 < count && files[at + 1].startSeconds <= m_playhead)
        ++at;
    std::optional<size_t> below;
    // Counts down from at inclusive; the f-- > 0 test stops after file 0 without wrapping.
    for (size_t f = at + 1; f-- > 0;)
        if (open(f)) {
            below = f;
            break;
        }
    std::optional<size_t> above;
    for (size_t f = at + 1; f < count; ++f)
        if (open(f)) {
            above = f;
            break;
        }
    if (below && above)
        return distance(*below) <= distance(*above) ? below : above;
    return below ? below : above;
}

void TelemetryFeed::pump()
{
    while (m_inFlight.size() < kInFlight) {
        const std::optional<size_t> file = nextFile();
        if (!file)
            return;
        m_inFlight.insert(*file);
        const guarded::Route back(this);
        // The placement is copied by value, so the job reads nothing of the track.
        const TelemetryLoader::FilePlacement place = m_track.files()[*file];
        m_runner([back, this, file = *file, place] {
            TelemetryLoader::FileSamples decoded =
                TelemetryLoader::fileSamples(place.path, place.startSeconds, place.frameRate);
            back.post([this, file, samples = std::move(decoded.samples)]() mutable {
                take(file, std::move(samples));
            });
        });
    }
}

void TelemetryFeed::take(size_t file, std::vector<TelemetrySample> samples)
{
    m_inFlight.erase(file);
    m_track.setPart(file, std::move(samples));
    // The file was the nearest when it was asked for: it stays though the playhead may be
    // reported elsewhere for a moment.
    m_track.evictFar(m_playhead, file);
    pump();
    if (!tellsArrival(m_track.heldFiles(), m_track.files().size(), isUnderPlayhead(file)))
        return;
    // std::exchange lets only one emission be posted until it runs, however many files arrive in
    // the same turn.
    if (std::exchange(m_arrivalPosted, true))
        return;
    guarded::post(this, [this] {
        m_arrivalPosted = false;
        emit arrived();
    });
}
