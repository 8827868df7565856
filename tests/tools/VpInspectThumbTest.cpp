// vp-inspect thumb and strobe on a small generated event.

#include "platform/Json.h"
#include "sample/SampleFootage.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/ToolRun.h"

namespace vp_inspect_thumb_test
{

namespace
{

// Each test gets a fresh event with one front camera: two minutes of two seconds each, at 800 ×
// 600 and 10 fps, 4 s in all.
class VpInspectThumb : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 2), QTime(8, 0, 0));
        spec.minutes = 2;
        spec.secondsPerMinute = 2;
        spec.size = QSize(800, 600);
        spec.fps = 10;
        spec.cameras = QStringList{"front"};
        spec.telemetry = false;
        QString error;
        folder = sample::writeEvent(dir.path(), spec, &error);
        // A fatal failure in SetUp keeps gtest from running the test body.
        ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    }
    QTemporaryDir dir;
    QString folder;
};

} // namespace

TEST_F(VpInspectThumb, WritesTheThumbnailAndDescribesIt)
{
    const QString png = dir.filePath("thumb.png");
    const ToolRun run = runTool("vp-inspect", {"thumb", folder, png});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json doc = json::parse(run.out).value_or(Json());
    // Bringing 800 × 600 down to a height of 400 keeps the 4:3 shape. The width is 800 × 400 / 600
    // = 533.3, printed as 533.
    EXPECT_EQ(doc.value("width", 0), 533);
    EXPECT_EQ(doc.value("height", 0), 400);
    EXPECT_DOUBLE_EQ(doc.value("time", -1.0), 0.0) << "the event time is the first file's start";
    EXPECT_EQ(QImage(png).size(), QSize(533, 400));
}

TEST_F(VpInspectThumb, WritesTheStrobeFramesInOrderWithTheLogOnStandardError)
{
    const QString out = dir.filePath("frames");
    const ToolRun run = runTool("vp-inspect", {"strobe", folder, out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json doc = json::parse(run.out).value_or(Json());
    // The 34 frames span the whole 4 s window, from 0.0 to 4.0.
    ASSERT_EQ(doc.value("count", 0), 34);
    EXPECT_EQ(doc.value("width", 0), 533);
    EXPECT_EQ(doc.value("height", 0), 400);
    const Json times = doc.value("times", Json::array());
    ASSERT_EQ(times.size(), 34u);
    EXPECT_DOUBLE_EQ(times.front().get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(times.back().get<double>(), 4.0);
    // Frames are numbered from 0001 with four digits, and nothing past the count is written.
    EXPECT_TRUE(QFileInfo::exists(out + "/0001.png"));
    EXPECT_TRUE(QFileInfo::exists(out + "/0034.png"));
    EXPECT_FALSE(QFileInfo::exists(out + "/0035.png"));
    // Standard error holds exactly two log lines. The first gives the file count and durations;
    // the second gives the frames made out of those asked for.
    EXPECT_EQ(QString::fromLocal8Bit(run.err),
              "[Strobe:2024-03-02_08-00-00] 2 file(s), totalDur=4.0s, window=4.0s\n"
              "[Strobe:2024-03-02_08-00-00] Generated 34/34 frames\n");
}

TEST_F(VpInspectThumb, FailuresPrintAnErrorDocument)
{
    const QString empty = dir.filePath("2024-03-02_09-00-00");
    QDir().mkpath(empty);
    struct Case {
        QStringList args;
    };
    // The cases are a missing folder, a folder with an event-style name but no footage, and strobe
    // without its output folder.
    const Case cases[] = {
        {{"thumb", dir.filePath("nothing-here"), dir.filePath("x.png")}},
        {{"thumb", empty, dir.filePath("x.png")}},
        {{"strobe", empty, dir.filePath("frames")}},
        {{"strobe", folder}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = runTool("vp-inspect", c.args);
        EXPECT_NE(run.exitCode, 0);
        const Json doc = json::parse(run.out).value_or(Json());
        EXPECT_TRUE(doc.contains("error"));
    }
}

} // namespace vp_inspect_thumb_test
