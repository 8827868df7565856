// The LUT split comparison's mirror: a second, ungraded player of the active camera's footage,
// which the viewer lays over the graded camera and masks. It is made at once, published 80 ms
// later and marked ready 50 ms after that, once the compared camera carries the grading; from
// its publication on the engine drives it with the cameras.
#include "viewer/ViewerViewModel.h"

#include "platform/media/FrameFilter.h"

#include <memory>

namespace
{
constexpr double kPublishDelay = 0.080;
constexpr double kReadyDelay = 0.050;
} // namespace

void ViewerViewModel::setUpSplitMirror()
{
    ICameraPlayer *active = m_rig->player(m_activeCameraLabel);
    if (!active || !active->hasItem())
        return;
    if (m_splitMirror) {
        m_splitMirror->setFilter(nullptr);
        gradeCamera(active);
        return;
    }
    const CameraPlayerFactory &factory =
        m_env.splitMirrorFactory ? m_env.splitMirrorFactory : m_env.playerFactory;
    if (!factory)
        return;
    std::unique_ptr<ICameraPlayer> mirror = factory(m_activeCameraLabel, active->layout());
    if (!mirror)
        return;
    mirror->setFilter(nullptr);
    mirror->seek(active->currentTime());
    mirror->setRate(active->rate());
    if (m_splitMirrorTask)
        m_env.scheduler.cancel(m_splitMirrorTask);
    // A mirror made by an earlier call and not yet published is dropped unpublished.
    m_mirrorMaking = std::move(mirror);
    m_mirrorSource = active;
    m_splitMirrorLabel = m_activeCameraLabel;
    const Staleness::Token call = m_mirrorSteps.next();
    m_splitMirrorTask = m_env.scheduler.schedule(kPublishDelay, [this, call] {
        if (call.isCurrent())
            publishSplitMirror(call);
    });
}

void ViewerViewModel::publishSplitMirror(Staleness::Token call)
{
    if (!m_mirrorMaking)
        return;
    m_mirrorPublished = std::move(m_mirrorMaking);
    m_splitMirror = m_mirrorPublished.get();
    // Pauses, seeks and starts of the last 80 ms reached only the cameras; the mirror joins
    // them where they are now.
    if (ICameraPlayer *source = m_mirrorSource.data()) {
        if (m_splitMirror->rate() != source->rate() ||
            (source->rate() == 0 && m_splitMirror->currentTime() != source->currentTime())) {
            m_splitMirror->seek(source->currentTime());
            m_splitMirror->setRate(source->rate());
        }
    }
    emit splitMirrorPlayerChanged();
    m_splitMirrorTask = m_env.scheduler.schedule(kReadyDelay, [this, call] {
        if (call.isCurrent())
            gradeSplitMirrorCamera();
    });
}

void ViewerViewModel::gradeSplitMirrorCamera()
{
    m_splitMirrorTask = 0;
    if (ICameraPlayer *source = m_mirrorSource.data())
        gradeCamera(source);
    if (!m_splitMirrorReady) {
        m_splitMirrorReady = true;
        emit splitMirrorReadyChanged();
    }
}

void ViewerViewModel::tearDownSplitMirror()
{
    if (m_splitMirrorTask)
        m_env.scheduler.cancel(m_splitMirrorTask);
    m_splitMirrorTask = 0;
    m_mirrorSteps.voidAll();
    m_mirrorMaking.reset();
    const bool hadMirror = bool(m_splitMirror);
    if (m_splitMirror)
        m_splitMirror->pause();
    m_splitMirror = nullptr;
    if (m_mirrorPublished) {
        // The view may still hold its picture until it hears of the change. Parented to the
        // model, it goes with the model at the latest, before the clock its decoding runs on.
        ICameraPlayer *dropped = m_mirrorPublished.release();
        dropped->setParent(this);
        dropped->deleteLater();
    }
    m_mirrorSource = nullptr;
    if (hadMirror)
        emit splitMirrorPlayerChanged();
    if (m_splitMirrorReady) {
        m_splitMirrorReady = false;
        emit splitMirrorReadyChanged();
    }
}

void ViewerViewModel::gradeCamera(ICameraPlayer *player)
{
    // The one shared grading; at speed it waits in the bypass's store like every camera's.
    m_playback->grade(player, m_lutFilter);
}
