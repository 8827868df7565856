/*
 * Runs the vp-sample tool as a separate process and checks three things: it refuses bad command
 * lines without writing anything, it writes a library of generated events and will not overwrite
 * one, and it gives each camera named by --size-of its own frame size. Each test works in a fresh
 * temporary folder. It judges the tool only by its exit code, its standard error, the event
 * folders it prints on standard output, and what MediaProbe reads from the videos it writes.
 */
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/MediaProbe.h"
#include "support/ToolRun.h"

namespace vp_sample_test
{

namespace
{

// Every test starts vp-sample the same way, with runTool's default start options.
ToolRun runSample(const QStringList &args)
{
    return runTool("vp-sample", args);
}

} // namespace

TEST(VpSample, BadArgumentsFailWithAMessage)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("lib"));
    // Each command line here must fail with code 1. They cover no output folder, an extra
    // positional argument, zero, negative, non-numeric and NaN values, flags missing their value,
    // an unknown flag, and --size-of entries that lack a camera or size. Also refused are odd
    // dimensions (641x480, front=321x208), a size too small (8x8), a capitalised camera name and
    // an unknown camera.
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
        {out, QStringLiteral("--size-of"), QStringLiteral("front")},
        {out, QStringLiteral("--size-of"), QStringLiteral("front=")},
        {out, QStringLiteral("--size-of"), QStringLiteral("=320x208")},
        {out, QStringLiteral("--size-of"), QStringLiteral("front=321x208")},
        {out, QStringLiteral("--size-of"), QStringLiteral("front=8x8")},
        {out, QStringLiteral("--size-of"), QStringLiteral("Front=320x208")},
        {out, QStringLiteral("--size-of"), QStringLiteral("bumper=320x208")},
    };
    for (const QStringList &args : cases) {
        const ToolRun run = runSample(args);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.trimmed().isEmpty()) << args.join(' ').toStdString();
    }
    // Every case uses the same out, so its absence shows that no refused run created the library
    // folder.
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
    // vp-sample prints one event folder per line, so two events give two lines: the first under
    // SavedClips and the second under SentryClips.
    const QStringList printed = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("/TeslaCam/SavedClips/")));
    EXPECT_TRUE(printed[1].contains(QStringLiteral("/TeslaCam/SentryClips/")));
    // An event holds six .mp4 files, one per camera.
    EXPECT_EQ(QDir(printed[0]).entryList({QStringLiteral("*.mp4")}).size(), 6);

    // The same arguments into the library just written are refused rather than overwriting it.
    const ToolRun again = runSample(args);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_FALSE(again.err.isEmpty());
}

// Newer cars record the front camera larger than the others: each camera named by --size-of is
// written at its own size, the rest at --size; a bad value names the form it wants.
TEST(VpSample, SizeOfGivesACameraItsOwnFrameSize)
{
    QTemporaryDir dir;
    const ToolRun run = runSample(
        {dir.path(), QStringLiteral("--events"), QStringLiteral("1"), QStringLiteral("--minutes"),
         QStringLiteral("1"), QStringLiteral("--seconds"), QStringLiteral("0.5"), QStringLiteral("--size"),
         QStringLiteral("64x48"), QStringLiteral("--fps"), QStringLiteral("12"), QStringLiteral("--size-of"),
         QStringLiteral("front=96x62"), QStringLiteral("--size-of"), QStringLiteral("left_repeater=80x50")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // With one event, the output is the path of that event's folder.
    const QString event = QString::fromUtf8(run.out).trimmed();
    const QStringList files = QDir(event).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 6);
    for (const QString &file : files) {
        // The front and left_repeater files take their --size-of sizes and the other four take
        // --size 64x48.
        const QSize expected = file.endsWith(QStringLiteral("-front.mp4"))           ? QSize(96, 62)
                               : file.endsWith(QStringLiteral("-left_repeater.mp4")) ? QSize(80, 50)
                                                                                     : QSize(64, 48);
        EXPECT_EQ(MediaProbe::probe(QDir(event).filePath(file)).naturalSize, expected) << file.toStdString();
    }

    // 2896x1875 has an odd height, and the error suggests the nearest accepted size,
    // front=2896x1876, in the form the flag takes.
    const ToolRun bad = runSample({dir.filePath(QStringLiteral("other")), QStringLiteral("--size-of"),
                                   QStringLiteral("front=2896x1875")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(bad.err).contains(QStringLiteral("front=2896x1876")))
        << bad.err.toStdString();
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("other"))).exists());
}

} // namespace vp_sample_test
