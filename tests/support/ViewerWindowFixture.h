#pragma once

// A real viewer window over a small generated event: the event (two cameras of 160 × 120 at
// 10 fps, 4:3 like the older cars' cameras) in a temporary folder with its own settings file, and
// a wait until the window's players are ready and the picture's size is known.

#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QTemporaryDir>

#include <memory>

namespace viewer_window_test
{

struct GeneratedEvent {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;

    // An event of `minutes` minutes of `secondsPerMinute` seconds each, starting on `day` at
    // `startTime`.
    explicit GeneratedEvent(QTime startTime, int minutes = 1, double secondsPerMinute = 3,
                            bool telemetry = true, QDate day = QDate(2024, 5, 1))
    {
        sample::EventSpec spec;
        spec.start = QDateTime(day, startTime);
        spec.minutes = minutes;
        spec.secondsPerMinute = secondsPerMinute;
        spec.fps = 10;
        spec.cameras = {"front", "back"};
        spec.telemetry = telemetry;
        folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
    }
    // A window closed at the end of a test hands its last saves to the shared writer; they land
    // before the folder goes, or the writer would keep a failed write that a later test's flush
    // reports.
    ~GeneratedEvent() { OrderedFileWriter::shared()->flushAll(); }
    GeneratedEvent(const GeneratedEvent &) = delete;
    GeneratedEvent &operator=(const GeneratedEvent &) = delete;
};

// The window open with its players ready, the picture's size known, its telemetry all in (it
// arrives after the picture) and, shown, its overlays prepared to draw.
inline bool openReady(ViewerWindow &window)
{
    if (!window_test::waitUntil([&] { return window.view() != nullptr; }))
        return false;
    ViewerViewModel &vm = window.view()->viewModel();
    const ViewerOverlayView &overlay = *window.view()->overlayView();
    return window_test::waitUntil([&] {
        if (vm.cachedVideoSize().isEmpty() || !vm.isTelemetryComplete())
            return false;
        if (overlay.isVisible() && !overlay.isPrepared())
            return false;
        for (const QString &label : vm.cameraRig().labels())
            if (vm.cameraRig().player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
                return false;
        return true;
    });
}

// The window resized and shown until its view is made.
inline bool showView(ViewerWindow &window, QSize size)
{
    window.resize(size);
    window.show();
    return window_test::waitUntil([&] { return window.view() != nullptr; });
}

// The window resized, shown, and open with its players ready.
inline bool showReady(ViewerWindow &window, QSize size)
{
    return showView(window, size) && openReady(window);
}

} // namespace viewer_window_test
