// The grading the cameras share: the look (ViewerLUTState) grades every player, and the split
// comparison's ungraded mirror grades the camera it is compared with.
#include "viewer/ViewerViewModel.h"

#include "platform/media/FrameFilter.h"

std::unique_ptr<ViewerLUTState> ViewerViewModel::makeLUTState()
{
    auto state = std::make_unique<ViewerLUTState>(
        ViewerLUTState::Host{m_env.defaults, m_env.sidecar, m_env.scheduler, kSaveDelay,
                             m_env.pools.general(), [this] { return m_folder; },
                             [this] {
                                 for (const QString &label : m_rig->labels())
                                     gradeCamera(m_rig->player(label));
                             }});
    connect(state.get(), &ViewerLUTState::changed, this, &ViewerViewModel::lutStateChanged);
    return state;
}

void ViewerViewModel::gradeCamera(ICameraPlayer *player)
{
    // The one shared grading. The grading object is shared and changed in place; at speed the
    // players hold none, so the change waits in the bypass's store and arrives when the bypass
    // gives the filters back.
    m_playback->grade(player, m_lutState->filter());
}

std::unique_ptr<SplitMirror> ViewerViewModel::makeSplitMirror()
{
    auto mirror = std::make_unique<SplitMirror>(SplitMirror::Host{
        m_env.scheduler, m_env.splitMirrorFactory ? m_env.splitMirrorFactory : m_env.playerFactory,
        [this](ICameraPlayer *camera) { gradeCamera(camera); }});
    connect(mirror.get(), &SplitMirror::playerChanged, this, &ViewerViewModel::splitMirrorPlayerChanged);
    connect(mirror.get(), &SplitMirror::readyChanged, this, &ViewerViewModel::splitMirrorReadyChanged);
    return mirror;
}
