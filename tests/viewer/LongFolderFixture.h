#pragma once

#include "PlayerTestSupport.h"

#include "model/EventSidecarStore.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QDateTime>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace player_test
{

// A suite over one long generated folder of loose minutes, written once for the suite: short
// files (0.5 s, 10 frames a second, each frame showing its number) of the front and back
// cameras. Each test has the store, defaults, clock and receiver a viewer model opened on it
// needs. A suite derives from it and writes its folder in its own SetUpTestSuite.
class LongFolderFixture : public ::testing::Test
{
  protected:
    static constexpr double kFps = 10;
    static constexpr int kFramesPerFile = 5; // 0.5 s a file

    // The folder's description: `minutes` files a camera, frame numbers drawn, no telemetry.
    static sample::EventSpec longSpec(int minutes)
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2026, 3, 2), QTime(6, 0, 0));
        spec.minutes = minutes;
        spec.secondsPerMinute = kFramesPerFile / kFps;
        spec.fps = kFps;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
        spec.frameNumbers = true;
        spec.telemetry = false;
        return spec;
    }
    // Writes the folder of `spec` under the named clips folder ("SavedClips", "RecentClips").
    static void writeFolder(const sample::EventSpec &spec, const QString &clipsFolder)
    {
        s_dir = new QTemporaryDir;
        s_folder = new QString(sample::writeEvent(s_dir->filePath(clipsFolder), spec));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        delete s_dir;
        s_folder = nullptr;
        s_dir = nullptr;
    }

    // Waits until both cameras show the frame with this number.
    static bool bothShow(ViewerViewModel &model, int number)
    {
        return waitUntil([&] {
            for (const QString &label : model.cameraRig().labels()) {
                const VideoSink::Frame frame = model.cameraRig().player(label)->videoSink()->latest();
                if (frame.image.isNull() || sample::readFrameNumber(frame.image) != number)
                    return false;
            }
            return model.cameraRig().labels().size() == 2;
        });
    }

    inline static QTemporaryDir *s_dir = nullptr;
    inline static QString *s_folder = nullptr;
    UserDefaults defaults{s_dir->filePath("defaults.json")};
    EventSidecarStore sidecar;
    QObject receiver;
    MasterClock clock;
};

} // namespace player_test
