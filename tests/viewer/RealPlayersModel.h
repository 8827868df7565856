#pragma once

#include "PlayerTestSupport.h"

#include "platform/AppPools.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"

#include <functional>
#include <memory>
#include <optional>

namespace player_test
{

// Reads an event folder as the viewer does and opens its model over the FFmpeg players. Returns
// the model once every camera's player is ready to play and `alsoReady` holds (when given), or
// nullptr when that takes over a minute.
inline std::unique_ptr<ViewerViewModel> openWithRealPlayers(
    const QString &folder, UserDefaults &defaults, EventSidecarStore &sidecar, Scheduler &scheduler,
    MasterClock &clock, QObject &receiver,
    CameraRig::FrameIndexBuilder frameIndexBuilder = ViewerViewModel::defaultFrameIndexBuilder(),
    const std::function<bool(const ViewerViewModel &)> &alsoReady = {})
{
    std::optional<ViewerSources> read;
    ViewerSources::readAsync(folder, AppPools::current().general(), &receiver,
                             [&](ViewerSources s) { read = std::move(s); });
    if (!waitUntil([&] { return read.has_value(); }))
        return nullptr;
    ViewerViewModel::Environment env{defaults,
                                     sidecar,
                                     scheduler,
                                     AppPools::current(),
                                     CameraPlayer::factory(clock),
                                     nullptr,
                                     std::move(frameIndexBuilder)};
    auto model = std::make_unique<ViewerViewModel>(*read, env);
    const bool ready = waitUntil([&] {
        for (const QString &label : model->cameraRig().labels())
            if (model->cameraRig().player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
                return false;
        return !alsoReady || alsoReady(*model);
    });
    return ready ? std::move(model) : nullptr;
}

} // namespace player_test
