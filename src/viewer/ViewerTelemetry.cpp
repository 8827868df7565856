/*
 * Holds the open event's telemetry, either as a whole track from the sources or through a
 * TelemetryFeed decoding files over time. lookUp stores the playhead, points the feed there and
 * finds the sample. Each arrival repeats the lookup at the stored time. The thinned route is made
 * lazily and dropped on each arrival or new sources.
 */
#include "viewer/ViewerTelemetry.h"

#include "viewer/EditState.h"
#include "viewer/ViewerSources.h"

ViewerTelemetry::ViewerTelemetry(TelemetryFeed::Runner runner, QObject *parent)
    : QObject(parent), m_runner(std::move(runner))
{
}

ViewerTelemetry::~ViewerTelemetry() = default;

void ViewerTelemetry::take(const ViewerSources &sources, TelemetryTrack::Files placedBefore)
{
    m_route.reset();
    // Destroying the old feed also drops its connection, so its late arrivals never reach
    // filesArrived.
    m_feed.reset();
    m_whole = TelemetryTrack();
    if (!sources.telemetryDeferred) {
        // Carried samples need no feed; isComplete is then true at once.
        m_whole = TelemetryTrack::whole(sources.telemetry);
        return;
    }
    m_feed = std::make_unique<TelemetryFeed>(sources.folder, sources.minuteDurations, m_runner);
    connect(m_feed.get(), &TelemetryFeed::arrived, this, &ViewerTelemetry::filesArrived);
    // Connected before start, so an arrival during start is not missed.
    m_feed->start(std::move(placedBefore));
}

void ViewerTelemetry::filesArrived()
{
    m_route.reset();
    lookUp(m_source);
}

void ViewerTelemetry::lookUp(const MediaTime &source)
{
    m_source = source;
    const double seconds = EditState::secondsOf(source);
    if (m_feed)
        m_feed->setPlayhead(seconds);
    bool beforeFirst = false;
    m_current = track().sampleNear(seconds, &beforeFirst);
    m_beforeFirst = beforeFirst;
    emit changed();
}

const TelemetryTrack &ViewerTelemetry::track() const
{
    return m_feed ? m_feed->track() : m_whole;
}

bool ViewerTelemetry::isComplete() const
{
    return !m_feed || m_feed->isComplete();
}

const std::vector<TelemetrySample> &ViewerTelemetry::route() const
{
    if (!m_route)
        m_route = track().thinned(kRouteSamples);
    return *m_route;
}

bool ViewerTelemetry::keptOnceComplete(std::optional<bool> &known, bool now) const
{
    // The first answer given while complete is stored and returned for the object's life, even
    // after new sources.
    if (!known && isComplete())
        known = now;
    return known.value_or(now);
}

bool ViewerTelemetry::hasFSD()
{
    return keptOnceComplete(m_hasFSD, track().anySelfDriving());
}

bool ViewerTelemetry::hasAutopilotTier()
{
    return keptOnceComplete(m_hasAutopilotTier, track().anyAutopilot());
}
