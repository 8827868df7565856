// vp-inspect timeline: the stored edit of an event as the viewer model loads it.

#include "model/EditSegment.h"
#include "model/EventSidecarStore.h"
#include "platform/Json.h"
#include "sample/SampleFootage.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vp_inspect_timeline_test
{

namespace
{

// exitCode stays -1 when the tool times out or crashes. out is a null Json when the output is not
// JSON.
struct TimelineRun {
    int exitCode = -1;
    Json out;
};

// Runs the tool with a home of its own, so the user's defaults of the machine play no part.
TimelineRun inspectTimeline(const QString &home, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME both point into the given folder, so settings are read from and
    // written to it alone.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VP_TOOLS_DIR "/vp-inspect"), QStringList{QStringLiteral("timeline")} + args);
    TimelineRun run;
    // Waits up to 60 s. A timeout or a crash returns the run with its defaults untouched.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = json::parse(process.readAllStandardOutput()).value_or(Json());
    return run;
}

// Times use a timescale of 600. A null end leaves endTime unset, which the tool prints as a null
// end.
EditSegment segment(double start, std::optional<double> end, const char *camera, float speed)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime::fromSeconds(start, 600);
    if (end)
        s.endTime = MediaTime::fromSeconds(*end, 600);
    s.cameraLabel = QString::fromUtf8(camera);
    s.speed = speed;
    return s;
}

} // namespace

TEST(VpInspectTimeline, PrintsTheEditWithMappedTimes)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 30, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 3;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    EventSidecarStore store;
    // Front plays from 0 to 2 s at 1×, and Rear plays from 2 s to the end at 2×.
    store.saveEditSegments(folder, {segment(0, 2, "Front", 1.0f), segment(2, std::nullopt, "Rear", 2.0f)});
    // 600 at a timescale of 600 is an in point of 1 s, and no out point is stored.
    store.saveInOut(folder, StoredTime{600, 600}, std::nullopt);
    QFile sidecar(EventSidecarStore::filePath(folder));
    // Keeps the sidecar's bytes from before the run, or an empty array if it cannot be opened.
    // Closing it lets the file be reopened and read from the start later.
    const QByteArray before = sidecar.open(QIODevice::ReadOnly) ? sidecar.readAll() : QByteArray();
    sidecar.close();

    const TimelineRun run = inspectTimeline(dir.filePath("home"), {folder, "--at", "1", "--at", "3"});
    ASSERT_EQ(run.exitCode, 0);
    const Json &o = run.out;
    // Two minutes of 3 s give 6 s of source. The timeline is 2 s at 1× plus (6 − 2) / 2 = 2 s at
    // 2×, 4 s in all.
    EXPECT_DOUBLE_EQ(o["sourceDuration"].get<double>(), 6.0);
    EXPECT_DOUBLE_EQ(o["duration"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(o["inPoint"].get<double>(), 1.0);
    EXPECT_TRUE(o["outPoint"].is_null());
    ASSERT_EQ(o["minuteBoundaries"].size(), 1u);
    // The source minute boundary at 3 s falls in the 2× segment, at 2 + (3 − 2) / 2 = 2.5 on the
    // timeline.
    EXPECT_DOUBLE_EQ(o["minuteBoundaries"][0].get<double>(), 2.5);
    ASSERT_EQ(o["segments"].size(), 2u);
    EXPECT_EQ(o["segments"][1]["camera"], "Rear");
    EXPECT_DOUBLE_EQ(o["segments"][1]["start"].get<double>(), 2.0);
    EXPECT_TRUE(o["segments"][1]["end"].is_null());
    EXPECT_DOUBLE_EQ(o["segments"][1]["speed"].get<double>(), 2.0);
    EXPECT_TRUE(o["segments"][1]["replaySourceStart"].is_null());
    EXPECT_DOUBLE_EQ(o["segments"][1]["timelineStart"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(o["segments"][1]["timelineEnd"].get<double>(), 4.0);
    ASSERT_EQ(o["at"].size(), 2u);
    // Timeline 3 s is 1 s into the 2× segment, so its source time is 2 + 1 × 2 = 4.
    EXPECT_DOUBLE_EQ(o["at"][1]["timeline"].get<double>(), 3.0);
    EXPECT_DOUBLE_EQ(o["at"][1]["source"].get<double>(), 4.0);
    EXPECT_EQ(o["at"][1]["replay"], false);
    // Inspecting writes nothing into the event.
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_EQ(sidecar.readAll(), before);
}

// Points stored far outside the timeline (a damaged or hand-made sidecar) are printed as the
// program uses them: held to the timeline, as the export holds them.
TEST(VpInspectTimeline, StoredPointsOutsideTheTimelineAreHeldToIt)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 30, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 3;
    spec.cameras = {"front"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    struct Case {
        // Each case pairs the stored in and out points with the values the tool must print after
        // holding them to the 3 s timeline.
        StoredTime in, out;
        double expectedIn, expectedOut;
    } cases[] = {
        {StoredTime{-2147483400, 600}, StoredTime{600000000, 600}, 0.0, 3.0}, // -3,579,139 s; 1,000,000 s
        {StoredTime{-1, 1}, StoredTime{1200, 600}, 0.0, 2.0},
        {StoredTime{600, 600}, StoredTime{1200, 600}, 1.0, 2.0}, // inside: as stored
    };
    // In the second case, -1 at timescale 1 is -1 s and is held to 0, while 1200 / 600 is 2 s and
    // is kept.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.value);
        // A fresh store saves each case's pair before the tool reads it.
        EventSidecarStore store;
        store.saveInOut(folder, c.in, c.out);
        const TimelineRun run = inspectTimeline(dir.filePath("home"), {folder});
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_DOUBLE_EQ(run.out["duration"].get<double>(), 3.0);
        EXPECT_DOUBLE_EQ(run.out["inPoint"].get<double>(), c.expectedIn);
        EXPECT_DOUBLE_EQ(run.out["outPoint"].get<double>(), c.expectedOut);
    }
}

TEST(VpInspectTimeline, RefusesAMissingFolderAndABadTime)
{
    QTemporaryDir dir;
    TimelineRun run = inspectTimeline(dir.filePath("home"), {dir.filePath("nope")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("error"));
    // An --at value that is not a number exits with 1.
    run = inspectTimeline(dir.filePath("home"), {dir.path(), "--at", "soon"});
    EXPECT_EQ(run.exitCode, 1);
}

} // namespace vp_inspect_timeline_test
