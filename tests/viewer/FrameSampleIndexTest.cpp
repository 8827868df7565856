#include "viewer/FrameSampleIndex.h"

#include "platform/MediaProbe.h"
#include "sample/SampleFootage.h"
#include "viewer/FrameSampleWindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace frame_sample_index_test
{

namespace
{

std::vector<MediaTime> tenths(int from, int to)
{
    std::vector<MediaTime> out;
    for (int k = from; k <= to; ++k)
        out.emplace_back(k, 10);
    return out;
}

std::vector<MediaTime> joined(std::vector<MediaTime> a, const std::vector<MediaTime> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three 1 s minutes at 10 fps: the front's first file runs 0.5 s long, "back" lacks the middle
// minute and the left repeater's middle file is unreadable.
class FrameSampleIndexTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MediaProbe::clearCache();
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
        spec.minutes = 3;
        spec.secondsPerMinute = 1;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back"), QStringLiteral("left_repeater")};
        spec.extraSeconds = {{{QStringLiteral("front"), 0}, 0.5}};
        spec.missing = {{QStringLiteral("back"), 1}};
        spec.telemetry = false;
        QString error;
        folder = sample::writeEvent(dir.path(), spec, &error);
        ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
        QFile broken(QDir(folder).filePath("2024-05-01_10-01-00-left_repeater.mp4"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(QByteArray(4096, 'x'));
        broken.close();
        sources = CameraSources::resolve(folder);
    }
    QTemporaryDir dir;
    QString folder;
    CameraSources sources;
};

} // namespace

TEST_F(FrameSampleIndexTest, EntriesAreThePacketTimesLaidOutLikeTheComposition)
{
    using FrameSampleIndex::buildFrameSampleIndex;
    // The front's extra half second is cut at its front: its frame at 0.5 s shows at 0.
    EXPECT_EQ(buildFrameSampleIndex("Front", sources, std::nullopt), tenths(0, 29));
    // A missing or unreadable minute is a gap that keeps its time.
    EXPECT_EQ(buildFrameSampleIndex("Rear", sources, std::nullopt), joined(tenths(0, 9), tenths(20, 29)));
    EXPECT_EQ(buildFrameSampleIndex("Left Repeater", sources, std::nullopt),
              joined(tenths(0, 9), tenths(20, 29)));
    EXPECT_TRUE(buildFrameSampleIndex("Right Pillar", sources, std::nullopt).empty());
    EXPECT_TRUE(buildFrameSampleIndex("Cabin", sources, std::nullopt).empty());

    // Minute durations handed in take the place of the files' own.
    MinuteDurations shorter = sources.minuteDurations();
    shorter.begin()->second = MediaTime(1, 2);
    EXPECT_EQ(buildFrameSampleIndex("Rear", sources, shorter), joined(tenths(0, 4), tenths(15, 24)));

    // A window lists its own frames alone, read from the files that hold them.
    EXPECT_EQ(buildFrameSampleIndex("Front", sources, std::nullopt, 1.0, 2.0), tenths(10, 19));
    EXPECT_EQ(buildFrameSampleIndex("Front", sources, std::nullopt, 1.55, 2.15), tenths(16, 21));

    const std::atomic<bool> cancel{true};
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(buildFrameSampleIndex("Front", sources, std::nullopt, -inf, inf, &cancel).empty());
}

TEST_F(FrameSampleIndexTest, LongestCameraDurationSumsTheHeadersOfEachCamera)
{
    // Front: 1.5 + 1 + 1 s; the unreadable file adds nothing.
    const MediaTime longest = FrameSampleIndex::longestCameraDuration(sources);
    EXPECT_EQ(longest, MediaTime(3500, 1000));
    EXPECT_EQ(longest.timescale(), 600);
    EXPECT_EQ(FrameSampleIndex::longestCameraDuration(CameraSources::resolve(dir.filePath("none"))),
              MediaTime::zero());
}

namespace
{

// 80 minutes of half a second at 10 fps, more than a window holds: the front's first file runs
// 0.3 s long and its 30th is unreadable; "back" lacks its 40th and its last minute.
class FrameSampleIndexWindowTest : public ::testing::Test
{
  protected:
    static constexpr int kMinutes = 80;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MediaProbe::clearCache();
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2026, 3, 2), QTime(6, 0, 0));
        spec.minutes = kMinutes;
        spec.secondsPerMinute = 0.5;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
        spec.extraSeconds = {{{QStringLiteral("front"), 0}, 0.3}};
        spec.missing = {{QStringLiteral("back"), 40}, {QStringLiteral("back"), kMinutes - 1}};
        spec.telemetry = false;
        spec.eventJson = false;
        QString error;
        const QString folder = sample::writeEvent(dir.path(), spec, &error);
        ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
        QFile broken(QDir(folder).filePath("2026-03-02_06-30-00-front.mp4"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(QByteArray(4096, 'x'));
        broken.close();
        sources = CameraSources::resolve(folder);
        durations = sources.minuteDurations();
    }
    QTemporaryDir dir;
    CameraSources sources;
    MinuteDurations durations;
};

} // namespace

TEST_F(FrameSampleIndexWindowTest, AWindowListsWhatTheWholeBuildListsThere)
{
    using FrameSampleIndex::buildFrameSampleIndex;
    // Playheads at the start, on file boundaries (before and after the unreadable and the missing
    // minutes), inside files, in the last minute and past the end.
    const std::vector<double> playheads{0, 0.25, 7.5, 14.95, 15.0, 15.5, 20.0, 20.05, 33.3, 39.5, 39.95, 45};
    for (const QString &label : {QStringLiteral("Front"), QStringLiteral("Rear")}) {
        const std::vector<MediaTime> whole = buildFrameSampleIndex(label, sources, durations);
        ASSERT_GE(whole.size(), size_t(4 * kMinutes)) << label.toStdString();
        const auto layout = CameraSources::makePlayerItem(sources.paddedSequences.at(label), durations);
        for (const double playhead : playheads) {
            SCOPED_TRACE(label.toStdString() + " at " + std::to_string(playhead));
            const FrameSampleWindow window =
                FrameSampleWindow::around(*layout, MediaTime::fromSeconds(playhead, 600));
            ASSERT_FALSE(window.isWhole());
            std::vector<MediaTime> expected;
            std::copy_if(whole.begin(), whole.end(), std::back_inserter(expected),
                         [&](const MediaTime &t) { return window.covers(t.seconds()); });
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(buildFrameSampleIndex(label, sources, durations, window.from, window.to), expected);
        }
    }
}

TEST_F(FrameSampleIndexWindowTest, AWindowReadsTheHeadersOfItsOwnFilesAlone)
{
    const auto layout = CameraSources::makePlayerItem(sources.paddedSequences.at("Front"), durations);
    const FrameSampleWindow last = FrameSampleWindow::around(*layout, MediaTime::fromSeconds(39.9, 600));
    MediaProbe::clearCache();
    const int before = MediaProbe::openCount();
    EXPECT_FALSE(
        FrameSampleIndex::buildFrameSampleIndex("Front", sources, durations, last.from, last.to).empty());
    // The window's files, the minute on either side of it, and the first file, whose front is cut.
    EXPECT_LE(MediaProbe::openCount() - before, FrameSampleWindow::kRanges + 3);
}

} // namespace frame_sample_index_test
