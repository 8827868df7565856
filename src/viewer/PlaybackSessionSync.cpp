// The seek of all players: every jump of the playhead that is not plain playback (a seek, a
// step, a hover skim) brings the cameras to one source frame in one call and updates what
// follows from the new position: the active camera, the telemetry sample and the master's last
// time that the playback tick measures replay crossings from.
#include "viewer/PlaybackSession.h"

#include "platform/GuardedCall.h"
#include "viewer/CameraRig.h"
#include "viewer/PlaybackRules.h"

#include <algorithm>
#include <memory>

using namespace PlaybackRules;

namespace
{
// How close before a replay's anchor a seek counts as "at the junction": the first report past
// the anchor must still enter the replay.
constexpr double kReplayJunction = 0.1;
constexpr double kJustBeforeAnchor = 0.001;
} // namespace

void PlaybackSession::seekAllPlayers(const MediaTime &source)
{
    const double s = EditState::secondsOf(source);
    m_rig.seekAll([this, source, s](const QString &label) {
        // A camera that shows a replay over this moment is placed inside the replayed range.
        double position = 0;
        for (const EditSegment &segment : m_edit.segments) {
            const double length = m_edit.lengthOf(segment);
            if (segment.replaySourceStart && segment.cameraLabel == label) {
                const double base = EditState::secondsOf(m_edit.sourceTime(EditState::fromSeconds(position)));
                const double span = length * std::max(0.01, double(segment.speed));
                if (s >= base && s < base + span)
                    return EditState::fromSeconds(EditState::secondsOf(*segment.replaySourceStart) +
                                                  (s - base));
            }
            position += length;
        }
        return source;
    });
    setCurrentTime(m_edit.timelineTime(source));
}

void PlaybackSession::syncPlayers(const MediaTime &timeline, bool frameTolerant,
                                  std::optional<MediaTime> exactSource, std::function<void()> completion)
{
    // A reload of the players drops the completion with the seeks it waited for.
    const bool waits = bool(completion);
    auto done = [players = m_players.current(), completion = std::move(completion)] {
        if (completion && players.isCurrent())
            completion();
    };
    if (m_edit.segments.empty() && !exactSource) {
        // Nothing to map through; the caller still waits for its completion.
        guarded::post(this, done);
        return;
    }
    const MediaTime zero = MediaTime::zero();
    const double t = EditState::secondsOf(timeline);
    const int index = m_edit.segments.empty() ? -1 : m_edit.segmentIndex(timeline);
    const double offset = index >= 0 ? std::max(t - m_edit.positionOf(size_t(index)), 0.0) : 0.0;

    if (index >= 0 && m_edit.segments[size_t(index)].replaySourceStart) {
        // A replay shows one camera's own range again; the others wait at the anchor, where the
        // replay's start parks them, so only the replay camera (and the master, which the time
        // observer hangs on) follows the replayed time. A skim here is exact: the replay camera
        // is the only one to look at.
        const EditSegment &segment = m_edit.segments[size_t(index)];
        const MediaTime source = EditState::fromSeconds(EditState::secondsOf(*segment.replaySourceStart) +
                                                        offset * double(segment.speed));
        ICameraPlayer *camera = m_rig.player(segment.cameraLabel);
        if (camera && waits)
            camera->seek(source, zero, zero, [done](bool) { done(); });
        else if (camera)
            camera->seek(source, zero, zero);
        else if (waits)
            guarded::post(this, done);
        m_host.setActiveCameraLabel(segment.cameraLabel);
        ICameraPlayer *master = m_rig.master();
        if (master && master != camera && segment.cameraLabel != QStringLiteral("Front"))
            master->seek(source, zero, zero);
        m_host.updateTelemetry(source);
        // Playing on from here resumes at the anchor; a report there must not cross into the
        // replay again.
        m_lastMasterTime = EditState::fromSeconds(replayAnchorTime(m_edit, index));
        return;
    }

    const int fps = framesPerSecond(m_rig.cachedFrameRate());
    MediaTime source;
    if (exactSource) {
        source = *exactSource;
    } else {
        const EditSegment &segment = m_edit.segments[size_t(index)];
        // Finer than a frame, so that a frame's own time is sought and not a neighbour's.
        source = MediaTime::fromSeconds(
            std::max(EditState::secondsOf(segment.startTime) + offset * double(segment.speed), 0.0),
            fps * 1000);
    }
    // A skim shows any frame within one frame of the time; while plates are marked every frame
    // must be the exact one the keyframes are stamped on.
    const bool tolerant = frameTolerant && !m_host.markingPlates();
    const MediaTime tolerance = tolerant ? MediaTime(1, fps) : zero;
    const auto labels = m_rig.labels();
    if (!waits) {
        for (const QString &label : labels)
            m_rig.player(label)->seek(source, tolerance, tolerance);
    } else if (frameTolerant) {
        // Only the camera shown large is waited for: a skim wants its next frame soon.
        ICameraPlayer *active = m_rig.player(m_host.activeCameraLabel());
        for (const QString &label : labels) {
            ICameraPlayer *player = m_rig.player(label);
            if (player == active)
                player->seek(source, tolerance, tolerance, [done](bool) { done(); });
            else
                player->seek(source, tolerance, tolerance);
        }
        if (!active)
            guarded::post(this, done);
    } else if (labels.empty()) {
        guarded::post(this, done);
    } else {
        auto remaining = std::make_shared<int>(int(labels.size()));
        for (const QString &label : labels) {
            m_rig.player(label)->seek(source, tolerance, tolerance, [remaining, done](bool) {
                if (--*remaining == 0)
                    done();
            });
        }
    }
    if (m_host.splitMirrorPlayer())
        m_host.splitMirrorPlayer()->seek(source, tolerance, tolerance);
    syncActiveCamera(source);
    m_host.updateTelemetry(source);

    const double s = EditState::secondsOf(source);
    m_lastMasterTime = source;
    // Landing just before a replay's anchor, the master's first report may already be past it;
    // the crossing must still be seen from this side of the anchor.
    for (size_t j = 0; j < m_edit.segments.size(); ++j) {
        if (!m_edit.segments[j].replaySourceStart)
            continue;
        const double anchor = replayAnchorTime(m_edit, int(j));
        if (anchor - kReplayJunction < s && s < anchor) {
            m_lastMasterTime = EditState::fromSeconds(std::max(anchor - kJustBeforeAnchor, 0.0));
            break;
        }
    }
}
