#pragma once

#ifndef Q_MOC_RUN
#include "platform/MediaTime.h"
#include "telemetry/TelemetryTrack.h"
#endif
#include "viewer/TelemetryFeed.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct ViewerSources;

// The open event's telemetry: its track (whole as the sources carried it, or filled in file by
// file by a TelemetryFeed when the sources left the decoding to the viewer), the sample under the
// playhead, the route the map draws and whether the car drove itself or under an Autopilot tier.
// changed() tells of every lookup: the playhead's, and the one each arrival of files makes again
// at the last playhead, so the overlay fills in without another step.
//
// The flags answer from what is decoded until every file is in; that answer is then kept for
// the object's life, across new sources too.
//
// GUI thread only: lookups, the route and the flags read what the track holds. The feed's
// placing and decoding run through the runner it is handed (TelemetryFeed::onPool: a pool's
// workers) and come back to this thread, where the track takes them; results of a feed that
// new sources replaced are dropped.
class ViewerTelemetry : public QObject
{
    Q_OBJECT

  public:
    // Samples the route holds at most (about).
    static constexpr size_t kRouteSamples = 50'000;

    explicit ViewerTelemetry(TelemetryFeed::Runner runner, QObject *parent = nullptr);
    ~ViewerTelemetry() override;

    // Takes the telemetry of new sources: the samples they carry, or a feed that starts
    // decoding the event's files (ViewerSources::telemetryDeferred), placed from `placedBefore`
    // when the sources hold the same files as before placed again (TelemetryFeed::start). The
    // sample under the playhead stays as it is until the next lookup.
    void take(const ViewerSources &sources, TelemetryTrack::Files placedBefore = {});
    // Looks up the sample at a source time and tells of it; a feed decodes near it first.
    void lookUp(const MediaTime &source);

    // The telemetry as it arrives (see TelemetryFeed).
    const TelemetryTrack &track() const;
    // Whether every file's telemetry is in.
    bool isComplete() const;
    // Enough of the track to draw its route, made once per arrival.
    const std::vector<TelemetrySample> &route() const;
    // The sample nearest to the last lookup within a second; none in a gap.
    const std::optional<TelemetrySample> &current() const { return m_current; }
    // Whether the last lookup lay before the first sample held.
    bool beforeFirst() const { return m_beforeFirst; }
    bool hasFSD();
    bool hasAutopilotTier();

  signals:
    void changed();

  private:
    void filesArrived();
    // `known` once every file is in (set then from `now`), else `now`.
    bool keptOnceComplete(std::optional<bool> &known, bool now) const;

    TelemetryFeed::Runner m_runner;
    TelemetryTrack m_whole;                // sources that carried their telemetry
    std::unique_ptr<TelemetryFeed> m_feed; // sources that left it to the viewer
    mutable std::optional<std::vector<TelemetrySample>> m_route;
    MediaTime m_source = MediaTime::zero(); // the source time of the last lookup
    std::optional<TelemetrySample> m_current;
    bool m_beforeFirst = false;
    std::optional<bool> m_hasFSD;
    std::optional<bool> m_hasAutopilotTier;
};
