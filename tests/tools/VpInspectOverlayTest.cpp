#include "platform/Json.h"
#include "sample/SampleFootage.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/ToolRun.h"

namespace
{

ToolRun inspectOverlay(const QStringList &args)
{
    return runTool("vp-inspect", QStringList{QStringLiteral("overlay")} + args, 60000);
}

QString writeSmallEvent(const QString &root)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {QStringLiteral("front")};
    QString error;
    return sample::writeEvent(root, spec, &error);
}

} // namespace

TEST(VpInspectOverlay, DrawsTheChosenElementsOnAGreyFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = writeSmallEvent(dir.path());
    ASSERT_FALSE(folder.isEmpty());
    const QString out = dir.filePath(QStringLiteral("o.png"));

    const ToolRun run =
        inspectOverlay({folder, "--at", "1", "--size", "960x540", out, "--elements", "bar,timestamp"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto doc = json::parse(run.out);
    ASSERT_TRUE(doc && doc->is_object());
    EXPECT_EQ((*doc)["width"], 960);
    EXPECT_EQ((*doc)["elements"], Json::array({"bar", "timestamp"}));
    EXPECT_TRUE((*doc)["sampleTime"].is_number());

    const QImage image(out);
    ASSERT_EQ(image.size(), QSize(960, 540));
    EXPECT_EQ(image.pixelColor(480, 270), QColor(128, 128, 128));
    // At half scale the bar's middle line is 52 px up; just right of the gear letter it is dark.
    EXPECT_LT(image.pixelColor(632, 540 - 1 - 52).red(), 100);
}

TEST(VpInspectOverlay, FailuresPrintAnErrorObject)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("o.png"));
    const QList<QStringList> bad = {
        {dir.path(), "--at", "1", "--size", "10x10", out},
        {dir.path(), "--at", "nan", "--size", "100x100", out},
        {dir.path(), "--at", "1", "--size", "100x100", out, "--elements", "bar,radar"},
        {dir.filePath("missing"), "--at", "1", "--size", "100x100", out},
        {dir.path(), "--size", "100x100", out},
    };
    for (const QStringList &args : bad) {
        const ToolRun run = inspectOverlay(args);
        EXPECT_NE(run.exitCode, 0) << args.join(' ').toStdString();
        const auto doc = json::parse(run.out);
        ASSERT_TRUE(doc && doc->is_object() && doc->contains("error")) << run.out.toStdString();
    }
}
