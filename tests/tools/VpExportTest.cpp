#include "platform/Json.h"
#include "sample/SampleFootage.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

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
