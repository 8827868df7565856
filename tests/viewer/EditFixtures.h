/*
 * Builds edit states, segments and plate tracks from plain seconds for the viewer tests. Every
 * time goes through t() on a timescale of 600. seg and track draw a new QUuid for each call, so
 * equal arguments still give distinct ids. keyframeSeconds and sec turn times back into seconds
 * for comparisons.
 */
#pragma once

#include "viewer/EditState.h"

#include <QUuid>

#include <initializer_list>
#include <optional>

// Small builders for edit states in seconds.
namespace fx
{

inline MediaTime t(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

inline EditSegment seg(double start, std::optional<double> end, const char *camera = "Front",
                       float speed = 1.0f, std::optional<double> replay = std::nullopt)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = t(start);
    if (end)
        s.endTime = t(*end);
    s.cameraLabel = QString::fromUtf8(camera);
    s.speed = speed;
    if (replay)
        s.replaySourceStart = t(*replay);
    return s;
}

inline EditSegment replaySeg(double start, double end, const char *camera = "Rear", float speed = 1.0f)
{
    // The replay's source start is its own start, so replaySeg(2, 4) replays source seconds 2 to
    // 4.
    return seg(start, end, camera, speed, start);
}

inline EditState state(double sourceSeconds, std::initializer_list<EditSegment> segments)
{
    EditState s;
    s.sourceDuration = t(sourceSeconds);
    s.segments = segments;
    return s;
}

// By default the track gets a fresh segment id that no segment built here shares unless it is
// passed in.
inline PlateTrack track(std::initializer_list<double> keyframeTimes, QUuid segment = QUuid::createUuid())
{
    PlateTrack p;
    p.id = QUuid::createUuid();
    p.cameraLabel = QStringLiteral("Front");
    p.segmentID = segment;
    for (double k : keyframeTimes)
        p.keyframes.push_back(PlateKeyframe{QRectF(0.1, 0.1, 0.2, 0.1), t(k)});
    return p;
}

inline std::vector<double> keyframeSeconds(const PlateTrack &p)
{
    std::vector<double> out;
    for (const PlateKeyframe &k : p.keyframes)
        out.push_back(k.time.seconds());
    return out;
}

inline double sec(const MediaTime &m)
{
    return m.seconds();
}

} // namespace fx
