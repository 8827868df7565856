#include "platform/Json.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace
{
Json lastJson(const QByteArray &out)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return Json::parse(lines.isEmpty() ? QByteArray("{}").toStdString() : lines.last().toStdString(), nullptr,
                       false);
}
} // namespace

TEST(VpExport, ExportsTheStoredEditAndFailsWithAStatus)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 30;
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QString out = dir.filePath("out.mp4");
    const ToolRun ok =
        runTool("vp-export", {folder, out, "--set", "burnTimestamp=true", "--in", "1", "--out", "3"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.constData();
    EXPECT_TRUE(ok.out.contains("status Encoding video…"));
    EXPECT_TRUE(ok.out.contains("progress 1.0000"));
    EXPECT_EQ(lastJson(ok.out).value("ok", false), true);
    EXPECT_TRUE(QFileInfo(out).size() > 0);

    const ToolRun crossed = runTool("vp-export", {folder, dir.filePath("x.mp4"), "--in", "3", "--out", "1"});
    EXPECT_EQ(crossed.exitCode, 1);
    EXPECT_EQ(lastJson(crossed.out).value("error", std::string()), "No video segments to export.");
    const ToolRun unknown = runTool("vp-export", {folder, dir.filePath("x.mp4"), "--set", "nosuch=1"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.mp4")));
}

// The command-line export opens the configuration the viewer's dialog would: the overlay
// switches come from the viewer settings, so a fresh system (overlays shown) renders, a viewer
// with every overlay hidden copies the pictures, and the HUD alone renders again.
TEST(VpExport, StartsFromTheViewerSettingsAsTheDialogOpens)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 15;
    spec.cameras = {QStringLiteral("front")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray allHidden = R"("showTelemetryBar": false, "showGMeter": false, "showZBounce": false,
        "showEnergyBar": false, "showMap": false, "showTimestamp": false)";
    struct Case {
        const char *name;
        QByteArray settings;
        bool rendered;
    };
    const std::vector<Case> cases = {
        {"fresh", "{}", true},
        {"hidden", "{" + allHidden + "}", false},
        {"hud", "{" + allHidden + R"(, "showHUD": true})", true},
        // Stored export switches that the dialog never reads back change nothing.
        {"stored", "{" + allHidden + R"(, "exportBurnHUD": true, "exportBurnTimestamp": true})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString settings = dir.filePath(QString::fromLatin1(c.name) + ".json");
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.settings);
        file.close();
        const QString out = dir.filePath(QString::fromLatin1(c.name) + ".mp4");
        const ToolRun run = runTool("vp-export", {folder, out, "--settings", settings});
        ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
        auto reader = MediaReader::open(out, MediaReader::Mode::Packets);
        ASSERT_TRUE(reader);
        // Our encoder writes High profile; the generated camera files are not High.
        EXPECT_EQ(reader->videoParameters()->profile == FF_PROFILE_H264_HIGH, c.rendered);
    }
}
