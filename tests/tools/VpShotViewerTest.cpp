// vp-shot viewer saves the window only once every camera tile that has a file shows a frame.
#include "sample/SampleFootage.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

namespace vp_shot_viewer_test
{

// Six cameras of footage: the saved picture shows footage on every tile of the camera strip
// (a tile without a frame is black), and the tool says nothing of giving up. Asked to wait no
// time at all, it still saves the picture.
TEST(VpShotViewer, EveryTileWithAFileShowsAFrameInTheSavedPicture)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.size = QSize(320, 240);
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());

    const QString out = dir.filePath("whole.png");
    const ToolRun run = runTool("vp-shot", {"viewer", folder, "--size", "1280x800", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_FALSE(run.err.contains("gave up")) << run.err.constData();
    const QImage picture(out);
    ASSERT_FALSE(picture.isNull());
    // The strip is the row of six tiles above the control bar: sample each tile's middle band
    // and find footage (the generator's pictures are bright and coloured).
    const double dpr = picture.devicePixelRatio();
    const int width = int(picture.width() / dpr);
    for (int tile = 0; tile < 6; ++tile) {
        int bright = 0;
        const int x0 = width * tile / 6 + 20, x1 = width * (tile + 1) / 6 - 20;
        for (int x = x0; x < x1; x += 4) {
            const QColor c = picture.pixelColor(int(x * dpr), int(690 * dpr));
            bright += std::max({c.red(), c.green(), c.blue()}) > 60;
        }
        EXPECT_GT(bright, (x1 - x0) / 8) << "tile " << tile << " shows no footage";
    }

    const ToolRun hurried = runTool(
        "vp-shot", {"viewer", folder, "--size", "1280x800", "--frame-wait-ms", "0", dir.filePath("h.png")});
    EXPECT_EQ(hurried.exitCode, 0) << hurried.err.constData();
    EXPECT_FALSE(QImage(dir.filePath("h.png")).isNull());
    EXPECT_EQ(
        runTool("vp-shot", {"viewer", folder, "--frame-wait-ms", "soon", dir.filePath("x.png")}).exitCode, 2);
}

} // namespace vp_shot_viewer_test
