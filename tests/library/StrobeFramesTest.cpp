/*
 * Checks how strobe frames are planned and loaded. planFrameRequests lays the file durations end
 * to end and spreads a given count of frame times evenly over the last window.
 * groupFrameRequestsByFile gathers those requests by file. loadFrames, sampleStrobeFrames and
 * loadStrobeFrames decode the frames from an event folder's front files and report through a log
 * sink. The tests pin the spacing and end points of the plan, which files are chosen, the picture
 * size and the exact log lines.
 */
#include "library/StrobeFrames.h"
#include "EventFramesTestSupport.h"

#include "platform/FrameGrabber.h"
#include "platform/VolumeLayout.h"
#include "sample/SampleFootage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace strobe_frames_test
{

namespace
{

using eventframes_test::clipOf;
using eventframes_test::Logged;

// Stretch time of a request, for durations laid end to end.
double stretchTime(const strobe::FrameRequest &r, const std::vector<double> &durations)
{
    // Adds the durations of every file before fileIndex, then the time within the file. For
    // example, fileIndex 1 at time 60 over {60, 60} gives 120.
    double start = 0;
    for (int j = 0; j < r.fileIndex; ++j)
        start += durations[size_t(j)];
    return start + r.time;
}

} // namespace

// Frames are span / (count - 1) apart. For example, {60, 60, 60} with a 120 s window starts at 60
// with steps of 120/33. When the event is shorter than the window, the span shrinks to the event,
// as the 45 s case shows. A single frame sits in the middle of the span.
TEST(StrobePlan, SpreadsTheFramesEvenlyOverTheLastWindow)
{
    struct Case {
        const char *name;
        std::vector<double> durations;
        int count;
        double window;
        double span;
        double first;
        double last;
    };
    const Case cases[] = {
        {"two minutes of a longer event", {60, 60}, 34, 120, 120, 0, 120},
        {"more than the window", {60, 60, 60}, 34, 120, 120, 60, 180},
        {"one short file", {45}, 34, 120, 45, 0, 45},
        {"one frame: the middle", {60, 60}, 1, 120, 120, 60, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The span starts at -1, so a plan that never writes it fails the check.
        double span = -1;
        const auto requests = strobe::planFrameRequests(c.durations, c.count, c.window, &span);
        EXPECT_DOUBLE_EQ(span, c.span);
        ASSERT_EQ(int(requests.size()), c.count);
        EXPECT_NEAR(stretchTime(requests.front(), c.durations), c.first, 1e-9);
        EXPECT_NEAR(stretchTime(requests.back(), c.durations), c.last, 1e-9);
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].slot, int(i));
            EXPECT_GE(requests[i].time, 0);
            EXPECT_LE(requests[i].time, c.durations[size_t(requests[i].fileIndex)]);
            if (i > 0) {
                // With 34 frames over 120 s, each gap is about 3.636 s.
                EXPECT_NEAR(stretchTime(requests[i], c.durations) - stretchTime(requests[i - 1], c.durations),
                            c.span / (c.count - 1), 1e-9);
            }
        }
    }
    // The last frame lies at the very end of the newest file, not at the start of a next one.
    const auto requests = strobe::planFrameRequests({60, 60}, 34, 120);
    // Stretch time 120 is given as file 1 at 60 s, not as a nonexistent file 2 at 0 s.
    EXPECT_EQ(requests.back(), (strobe::FrameRequest{33, 1, 60}));
    EXPECT_EQ(requests.front(), (strobe::FrameRequest{0, 0, 0}));
}

TEST(StrobePlan, GroupsRequestsByFileInInputOrder)
{
    // Within each file, requests keep their input order, not their time order. File 0 gets slot 1
    // before slot 3 even though slot 3's time 0 is earlier.
    const std::vector<strobe::FrameRequest> requests{{0, 1, 5}, {1, 0, 1}, {2, 1, 2}, {3, 0, 0}};
    const auto groups = strobe::groupFrameRequestsByFile(requests);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at(0), (std::vector<strobe::FrameRequest>{{1, 0, 1}, {3, 0, 0}}));
    EXPECT_EQ(groups.at(1), (std::vector<strobe::FrameRequest>{{0, 1, 5}, {2, 1, 2}}));
}

// extra takes (camera, file index) and seconds added to that file's length. The 3 s files at 10
// fps make durations simple to add up.
class StrobeFootage : public ::testing::Test
{
  protected:
    // Front files of 3 s each (10 fps), 800x600 pictures.
    QString writeEvent(int minutes, std::vector<std::pair<std::pair<QString, int>, double>> extra = {})
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 1, 5), QTime(12, 0, 0));
        spec.minutes = minutes;
        spec.secondsPerMinute = 3;
        spec.size = QSize(800, 600);
        spec.fps = 10;
        spec.cameras = QStringList{"front"};
        spec.extraSeconds = std::move(extra);
        spec.telemetry = false;
        QString error;
        const QString folder = sample::writeEvent(dir.path(), spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        return folder;
    }
    // Event folders live here and go away with the fixture. log collects each line handed to its
    // sink.
    QTemporaryDir dir;
    Logged log;
};

TEST_F(StrobeFootage, TakesTheNewestFilesThatCoverTheWindowAndFramesInTimeOrder)
{
    // Three 3 s files make 9 s. One file cannot cover a 5 s window, so the newest two (6 s) are
    // used. The window then begins 1 s into the second file.
    const QString folder = writeEvent(3);
    const auto frames = strobe::loadFrames(clipOf(folder), 34, 5.0, log.sink());
    EXPECT_EQ(log.lines, (QStringList{"[Strobe:2024-01-05_12-00-00] 2 file(s), totalDur=6.0s, window=5.0s",
                                      "[Strobe:2024-01-05_12-00-00] Generated 34/34 frames"}));
    ASSERT_EQ(frames.size(), 34u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frames[i].time, 1.0 + 5.0 * double(i) / 33.0, 1e-9);
        // The 800x600 pictures are fitted to 640x400, and keeping 4:3 gives 533x400.
        EXPECT_EQ(frames[i].image.size(), QSize(533, 400));
    }
    // Each slot holds the frame of its own time: the first from the second file, the last at the
    // end of the newest one.
    const auto first =
        FrameGrabber::grab(folder + "/2024-01-05_12-01-00-front.mp4", MediaTime::fromSeconds(1.0),
                           FrameGrabber::withTolerance(QSize(640, 400), 1));
    const auto last =
        FrameGrabber::grab(folder + "/2024-01-05_12-02-00-front.mp4", MediaTime::fromSeconds(3.0),
                           FrameGrabber::withTolerance(QSize(640, 400), 1));
    ASSERT_TRUE(first && last);
    EXPECT_EQ(frames.front().image, first->image);
    EXPECT_EQ(frames.back().image, last->image);

    // The library's call: everything there is when the event is shorter than the window.
    log.lines.clear();
    // A 120 s window over a 9 s event shrinks to 9 s and takes all three files.
    EXPECT_EQ(sampleStrobeFrames(clipOf(folder), 34, 120, log.sink()).size(), 34);
    EXPECT_EQ(log.lines.first(), "[Strobe:2024-01-05_12-00-00] 3 file(s), totalDur=9.0s, window=9.0s");
}

TEST_F(StrobeFootage, SkipsANewestFileOfASecondOrLess)
{
    // The newest front file is shortened by 2.2 s to 0.8 s and left out. The two earlier 3 s files
    // still cover the 5 s window.
    const QString folder = writeEvent(3, {{{"front", 2}, -2.2}});
    const auto frames = strobe::loadFrames(clipOf(folder), 4, 5.0, log.sink());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(log.lines.first(), "[Strobe:2024-01-05_12-00-00] 2 file(s), totalDur=6.0s, window=5.0s");
}

TEST_F(StrobeFootage, CapitalNamesCountAsFrontMp4Files)
{
    // A single 25-frame file at 10 fps lasts 2.5 s. The upper-case FRONT.MP4 counts, the back file
    // does not, and the window is clipped to 2.5 s.
    const QString folder = dir.filePath("2024-01-05_13-00-00");
    QDir().mkpath(folder);
    sample::FileSpec spec;
    spec.fps = 10;
    spec.frames = 25;
    ASSERT_TRUE(sample::writeCameraFile(folder + "/2024-01-05_13-00-00-FRONT.MP4", spec));
    ASSERT_TRUE(sample::writeCameraFile(folder + "/2024-01-05_13-00-00-back.mp4", spec));
    const auto frames = strobe::loadFrames(clipOf(folder), 3, 120, log.sink());
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(log.lines.first(), "[Strobe:2024-01-05_13-00-00] 1 file(s), totalDur=2.5s, window=2.5s");
}

TEST_F(StrobeFootage, AnUnreadableEventGivesNoFramesAndSaysWhy)
{
    // A .mov and a dot-named mp4 are not candidates. A 4096-byte front file that is no video has
    // no usable duration. The folder for 15-00-00 is never made, so it cannot be listed.
    const QString movOnly = dir.filePath("2024-01-05_13-00-00");
    QDir().mkpath(movOnly);
    QFile(movOnly + "/a-front.mov").open(QIODevice::WriteOnly);
    QFile(movOnly + "/.b-front.mp4").open(QIODevice::WriteOnly);
    const QString broken = dir.filePath("2024-01-05_14-00-00");
    QDir().mkpath(broken);
    {
        QFile f(broken + "/2024-01-05_14-00-00-front.mp4");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    struct Case {
        QString folder;
        QString line;
    };
    const Case cases[] = {
        {dir.filePath("2024-01-05_15-00-00"), "[Strobe:2024-01-05_15-00-00] Cannot list folder"},
        {movOnly, "[Strobe:2024-01-05_13-00-00] No candidates"},
        {broken, "[Strobe:2024-01-05_14-00-00] No usable files found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        Logged logged;
        // Each failure logs exactly one line, and no others.
        EXPECT_TRUE(loadStrobeFrames(clipOf(c.folder), 34, 120, logged.sink()).isEmpty());
        EXPECT_EQ(logged.lines, QStringList{c.line});
    }
}

} // namespace strobe_frames_test
