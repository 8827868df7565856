/*
 * Tests how an event's thumbnail is picked and grabbed. parseEventTimestamp reads the car's event
 * time, and EventThumbnail::choose picks a video file and an offset from the candidate names and
 * that time. generate runs the whole path over sample footage written to a temporary folder and
 * reports each failure as one line through the log sink. The file also checks eachLineOnce, which
 * wraps a sink so each distinct line passes once across copies and threads.
 */
#include "library/EventThumbnail.h"
#include "EventFramesTestSupport.h"

#include "platform/FrameGrabber.h"
#include "platform/VolumeLayout.h"
#include "sample/SampleFootage.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace event_thumbnail_test
{

namespace
{

QDateTime local(const char *text)
{
    // An ISO text with no zone gives a local time, so expected values compare as local times.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

using eventframes_test::clipOf;
using eventframes_test::Logged;

void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after a failed open.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Three forms are accepted: ISO with T, the folder style with an underscore and hyphens, and a
// space between date and time. Missing seconds, a zone suffix, hyphens after T and month 13 are
// all rejected, and empty or missing text gives no date.
TEST(EventTimestamp, ParsesTheThreeFormsAndNothingElse)
{
    struct Case {
        std::optional<QString> text;
        const char *expected; // nullptr: no date
    };
    const Case cases[] = {
        {QStringLiteral("2024-01-05T12:00:30"), "2024-01-05T12:00:30"},
        {QStringLiteral("2024-01-05_12-00-30"), "2024-01-05T12:00:30"},
        {QStringLiteral("2024-01-05 12:00:30"), "2024-01-05T12:00:30"},
        {QStringLiteral("2024-01-05T12:00"), nullptr},
        {QStringLiteral("2024-01-05T12:00:30Z"), nullptr},
        {QStringLiteral("2024-01-05T12-00-30"), nullptr},
        {QStringLiteral("2024-13-05T12:00:30"), nullptr},
        {QStringLiteral("yesterday at noon!!"), nullptr},
        {QString(), nullptr},
        {std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>").toStdString());
        const auto date = ClipModel::parseEventTimestamp(c.text);
        if (!c.expected) {
            EXPECT_FALSE(date);
            continue;
        }
        ASSERT_TRUE(date);
        EXPECT_EQ(*date, local(c.expected));
    }
}

// choose takes the last file starting at or before the event time, with the gap in seconds as
// offset: 12:00:30 in the file from 12:00:00 gives 30.0. When no file fits, as before every file
// or with no readable start times, it takes the last candidate at 0. With no event time it takes
// index count/2 (5 or 4 files both give 2) and no offset.
TEST(EventThumbnailChoice, TakesTheLastFileStartingAtOrBeforeTheEventTime)
{
    const QStringList two{"2024-01-05_11-59-00-front.mp4", "2024-01-05_12-00-00-front.mp4"};
    const QStringList five{"2024-01-05_12-00-00-front.mp4", "2024-01-05_12-01-00-front.mp4",
                           "2024-01-05_12-02-00-front.mp4", "2024-01-05_12-03-00-front.mp4",
                           "2024-01-05_12-04-00-front.mp4"};
    const QStringList four = five.mid(0, 4);
    struct Case {
        const char *name;
        QStringList candidates;
        std::optional<QDateTime> eventTime;
        QString file;
        std::optional<double> offset;
    };
    const Case cases[] = {
        {"inside the second file", two, local("2024-01-05T12:00:30"), two[1], 30.0},
        {"inside the first file", two, local("2024-01-05T11:59:10"), two[0], 10.0},
        {"before every file", two, local("2024-01-05T11:00:00"), two[1], 0.0},
        {"no event time, five files", five, std::nullopt, five[2], std::nullopt},
        {"no event time, four files", four, std::nullopt, four[2], std::nullopt},
        {"short names are skipped", {"clip-front.mp4", "x.mp4"}, local("2024-01-05T12:00:00"), "x.mp4", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EventThumbnail::Choice choice = EventThumbnail::choose(c.candidates, c.eventTime);
        EXPECT_EQ(choice.file, c.file);
        // Whether an offset is present must match; only when both have one are the values
        // compared.
        EXPECT_EQ(choice.offset.has_value(), c.offset.has_value());
        if (choice.offset && c.offset) {
            EXPECT_DOUBLE_EQ(*choice.offset, *c.offset);
        }
    }
}

class EventThumbnailFootage : public ::testing::Test
{
  protected:
    // Three minutes of 3 s each (10 fps), front and back cameras, 960x480 pictures so the bound
    // of 640x400 applies.
    QString writeEvent(bool eventJson)
    {
        sample::EventSpec spec;
        spec.start = local("2024-01-05T12:00:00");
        spec.minutes = 3;
        spec.secondsPerMinute = 3;
        spec.size = QSize(960, 480);
        spec.fps = 10;
        spec.cameras = QStringList{"front", "back"};
        // Tests that need a particular event time overwrite the written event.json afterward.
        spec.eventJson = eventJson;
        spec.telemetry = false;
        QString error;
        const QString folder = sample::writeEvent(dir.path(), spec, &error);
        // On failure writeEvent gives an empty path and the reason in error, shown in the failed
        // expectation.
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        return folder;
    }
    // Deleted with the fixture, so each test writes its own event into a fresh folder.
    QTemporaryDir dir;
    Logged log;
};

// 12:01:02 lies 2 s into the 12:01:00 file. 960x480 scaled into the 640x400 bound keeps its 2:1
// shape as 640x320. A success writes no log lines.
TEST_F(EventThumbnailFootage, TakesTheFrameAtTheEventTimeWithinTheBounds)
{
    const QString folder = writeEvent(true);
    // The car's event time: 2 s into the second minute file (12:01:00).
    writeText(folder + "/event.json", R"({"timestamp":"2024-01-05T12:01:02","reason":"user"})");
    const auto thumbnail = EventThumbnail::generate(clipOf(folder), log.sink());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->file, "2024-01-05_12-01-00-front.mp4");
    EXPECT_DOUBLE_EQ(thumbnail->time, 2.0);
    EXPECT_EQ(thumbnail->image.size(), QSize(640, 320));
    EXPECT_TRUE(log.lines.isEmpty());

    // The very frame the grabber gives for that file and time.
    const auto expected = FrameGrabber::grab(folder + "/" + thumbnail->file, MediaTime::fromSeconds(2),
                                             FrameGrabber::withTolerance(QSize(640, 400), 2));
    ASSERT_TRUE(expected);
    EXPECT_EQ(thumbnail->image, expected->image);
}

// With no event.json there are three files; the middle one starts at 12:01:00, and half of its 3 s
// is 1.5 s.
TEST_F(EventThumbnailFootage, WithoutAnEventTimeTakesTheMiddleOfTheMiddleFile)
{
    const QString folder = writeEvent(false);
    const auto thumbnail = EventThumbnail::generate(clipOf(folder), log.sink());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->file, "2024-01-05_12-01-00-front.mp4");
    EXPECT_DOUBLE_EQ(thumbnail->time, 1.5);
}

// 12:02:30 is 30 s after the 12:02:00 file starts, but each file holds only 3 s, so the offset
// falls back to that file's start.
TEST_F(EventThumbnailFootage, AnEventTimePastTheFileFallsBackToItsStart)
{
    const QString folder = writeEvent(true);
    writeText(folder + "/event.json", R"({"timestamp":"2024-01-05T12:02:30"})");
    const auto thumbnail = EventThumbnail::generate(clipOf(folder), log.sink());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->file, "2024-01-05_12-02-00-front.mp4");
    EXPECT_DOUBLE_EQ(thumbnail->time, 0.0);
    EXPECT_FALSE(thumbnail->image.isNull());
}

// With every front file removed, the back file of the same minute is chosen instead.
TEST_F(EventThumbnailFootage, UsesOtherCamerasWhenThereIsNoFrontFile)
{
    const QString folder = writeEvent(false);
    for (const QString &name : QDir(folder).entryList({"*front*"}))
        QFile::remove(folder + "/" + name);
    const auto thumbnail = EventThumbnail::generate(clipOf(folder), log.sink());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->file, "2024-01-05_12-01-00-back.mp4");
}

// Each failure gives exactly one line. A .mov file and a hidden .mp4 leave no MP4, 2048 junk bytes
// decode no frame, and a zero-byte file gets its own message. A folder never created cannot be
// listed, and that line quotes the full path.
TEST_F(EventThumbnailFootage, FailuresLogTheirLineAndGiveNothing)
{
    const QString movOnly = dir.filePath("2024-01-05_13-00-00");
    QDir().mkpath(movOnly);
    writeText(movOnly + "/2024-01-05_13-00-00-front.mov", "x");
    writeText(movOnly + "/.2024-01-05_13-00-00-front.mp4", "hidden");
    const QString broken = dir.filePath("2024-01-05_14-00-00");
    QDir().mkpath(broken);
    writeText(broken + "/2024-01-05_14-00-00-front.mp4", QByteArray(2048, 'x'));
    const QString empty = dir.filePath("2024-01-05_16-00-00");
    QDir().mkpath(empty);
    writeText(empty + "/2024-01-05_16-00-00-front.mp4", {});
    const QString missing = dir.filePath("2024-01-05_15-00-00");

    struct Case {
        QString folder;
        QString line;
    };
    const Case cases[] = {
        {movOnly, "[Thumb] No MP4 files in: 2024-01-05_13-00-00"},
        {broken, "[Thumb] No frame could be decoded from: 2024-01-05_14-00-00-front.mp4"},
        {empty, "[Thumb] No picture: empty video files (0 bytes) have no frame"},
        {missing, "[Thumb] Cannot list folder: " + missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        Logged logged;
        EXPECT_FALSE(EventThumbnail::generate(clipOf(c.folder), logged.sink()));
        EXPECT_EQ(logged.lines, QStringList{c.line});
    }
}

// There are 4 threads, 3 rounds and 10 lines, so 120 calls yield 10 lines: copies of the wrapper
// share what has already passed. The inner sink takes the mutex because it runs on the calling
// threads.
TEST(EachLineOnce, PassesEveryDistinctLineOnceFromAnyThreadAndAnyCopy)
{
    QStringList passed;
    QMutex mutex;
    const LogLine once = eachLineOnce([&](const QString &line) {
        const QMutexLocker lock(&mutex);
        passed.append(line);
    });
    // Four threads, each through its own copy of the sink, all saying the same ten lines three times.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([copy = once] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 10; ++i)
                    copy(QStringLiteral("line %1").arg(i));
        });
    for (std::thread &thread : threads)
        thread.join();
    // Sorted because the threads interleave in no fixed order.
    passed.sort();
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected.append(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(passed, expected);

    // A sink made anew remembers nothing.
    QStringList fresh;
    const LogLine again = eachLineOnce([&](const QString &line) { fresh.append(line); });
    again("line 0");
    again("line 0");
    EXPECT_EQ(fresh, QStringList{"line 0"});
}

} // namespace event_thumbnail_test
