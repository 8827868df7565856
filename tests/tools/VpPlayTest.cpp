#include "support/ToolRun.h"

#include "sample/SampleFootage.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vp_play_test
{

namespace
{

TEST(VpPlayTest, HeadlessReportsEveryCameraTheSpreadAndTheSeeksAndDumpsPictures)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 3;
    spec.frameNumbers = true;
    spec.missing = {{QStringLiteral("left_pillar"), 0}};
    const QString event = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(event.isEmpty());
    const QString dump = dir.filePath(QStringLiteral("dump"));
    const ToolRun run = runTool(
        "vp-play", {event, "--headless", "--rate", "2", "--seconds", "1.2", "--seeks", "3", "--dump", dump});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(doc.value("rate").toDouble(), 2.0);
    EXPECT_EQ(doc.value("seconds").toDouble(), 1.2);
    const QJsonObject cameras = doc.value("cameras").toObject();
    EXPECT_EQ(cameras.keys(),
              QStringList({"Front", "Left Repeater", "Rear", "Right Pillar", "Right Repeater"}));
    // How many frames a machine manages in the wall-clock run is a benchmark figure; the report
    // must only show that every camera played and say what it dropped.
    for (const QString &camera : cameras.keys()) {
        const QJsonObject figures = cameras.value(camera).toObject();
        EXPECT_GE(figures.value("presented").toInt(), 1) << camera.toStdString();
        EXPECT_TRUE(figures.contains("dropped")) << camera.toStdString();
    }
    EXPECT_TRUE(doc.contains("maxSpreadFrames"));
    for (const char *key : {"p50", "p95", "max"})
        EXPECT_GT(doc.value("seekMs").toObject().value(key).toDouble(), 0.0) << key;
    EXPECT_GT(doc.value("cpuSeconds").toDouble(), 0.0);
    EXPECT_GT(doc.value("peakRssMB").toDouble(), 0.0);
    const QImage picture(dump + QStringLiteral("/1-RightRepeater.png"));
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_TRUE(sample::readFrameNumber(picture).has_value());
}

TEST(VpPlayTest, AFolderWithoutCamerasIsAnError)
{
    QTemporaryDir dir;
    const ToolRun run = runTool("vp-play", {dir.path(), "--headless", "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QJsonDocument::fromJson(run.out).object().contains("error"));
}

} // namespace

} // namespace vp_play_test
