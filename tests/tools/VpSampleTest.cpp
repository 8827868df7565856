#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/ToolRun.h"

namespace vp_sample_test
{

namespace
{

ToolRun runSample(const QStringList &args)
{
    return runTool("vp-sample", args);
}

} // namespace

TEST(VpSample, BadArgumentsFailWithAMessage)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("lib"));
    const QList<QStringList> cases = {
        {},
        {out, QStringLiteral("second")},
        {out, QStringLiteral("--events"), QStringLiteral("0")},
        {out, QStringLiteral("--events"), QStringLiteral("two")},
        {out, QStringLiteral("--minutes"), QStringLiteral("-1")},
        {out, QStringLiteral("--seconds"), QStringLiteral("nan")},
        {out, QStringLiteral("--seconds"), QStringLiteral("0")},
        {out, QStringLiteral("--size"), QStringLiteral("640")},
        {out, QStringLiteral("--size"), QStringLiteral("641x480")},
        {out, QStringLiteral("--size"), QStringLiteral("0x0")},
        {out, QStringLiteral("--fps"), QStringLiteral("0")},
        {out, QStringLiteral("--seed"), QStringLiteral("-3")},
        {out, QStringLiteral("--bitrate"), QStringLiteral("-1")},
        {out, QStringLiteral("--bitrate"), QStringLiteral("fast")},
        {out, QStringLiteral("--bogus")},
        {out, QStringLiteral("--moments"), QStringLiteral("--calm")},
        {out, QStringLiteral("--moments"), QStringLiteral("--seconds"), QStringLiteral("3")},
        {out, QStringLiteral("--events")},
    };
    for (const QStringList &args : cases) {
        const ToolRun run = runSample(args);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.trimmed().isEmpty()) << args.join(' ').toStdString();
    }
    EXPECT_FALSE(QDir(out).exists()); // nothing written on a refusal
}

TEST(VpSample, WritesTheLibraryAndRefusesToOverwriteIt)
{
    QTemporaryDir dir;
    const QStringList args = {dir.path(),
                              QStringLiteral("--events"),
                              QStringLiteral("2"),
                              QStringLiteral("--minutes"),
                              QStringLiteral("1"),
                              QStringLiteral("--seconds"),
                              QStringLiteral("0.5"),
                              QStringLiteral("--size"),
                              QStringLiteral("64x48"),
                              QStringLiteral("--fps"),
                              QStringLiteral("12"),
                              QStringLiteral("--seed"),
                              QStringLiteral("3")};
    const ToolRun run = runSample(args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList printed = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("/TeslaCam/SavedClips/")));
    EXPECT_TRUE(printed[1].contains(QStringLiteral("/TeslaCam/SentryClips/")));
    EXPECT_EQ(QDir(printed[0]).entryList({QStringLiteral("*.mp4")}).size(), 6);

    const ToolRun again = runSample(args);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_FALSE(again.err.isEmpty());
}

} // namespace vp_sample_test
