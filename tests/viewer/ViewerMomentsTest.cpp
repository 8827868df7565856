// The viewer's moments through a folder rename: found in the telemetry of the folder as it is
// named now, with the real moment cache on disk.
#include "viewer/ViewerMoments.h"
#include "library/MomentIndex.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/DriveEvent.h"
#include "support/WindowWait.h"
#include "telemetry/EventMoments.h"
#include "telemetry/TelemetryTrack.h"
#include "viewer/TelemetryFeed.h"
#include "viewer/ViewerSources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace viewer_moments_test
{

namespace
{

using window_test::waitUntil;

// Twenty seconds at 100 km/h, with a hard braking to 40 km/h at ten seconds when `braking`.
TelemetryTrack drive(bool braking)
{
    std::vector<TelemetrySample> samples;
    for (int i = 0; i < 20 * 36; ++i) {
        TelemetrySample s;
        const double t = i / 36.0;
        s.time = MediaTime(int64_t(std::llround(t * 600)), 600);
        s.speedKMH = braking && t > 10 ? std::max(40.0, 100 - (t - 10) * 30) : 100;
        s.heading = 90;
        s.latitude = 37.5;
        s.longitude = -122.0 + t * 1e-4;
        s.autopilotState = TelemetrySample::AutopilotState::none;
        samples.push_back(s);
    }
    return TelemetryTrack::whole(samples);
}

} // namespace

// The window hands in the telemetry of the folder it read again after a rename; the moments of
// the renamed folder (its cache entry is the old name's) are found in that, not in the telemetry
// of the old name, which is not kept.
TEST(ViewerMoments, AfterARenameTheMomentsComeFromTheTelemetryReadAgain)
{
    QTemporaryDir dir;
    const QString before = dir.filePath(QStringLiteral("2024-05-01_12-30-45"));
    const QString after = dir.filePath(QStringLiteral("Renamed"));
    ASSERT_TRUE(QDir().mkpath(before));
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    ViewerMoments moments(before, defaults, AppPools::current().general(),
                          dir.filePath(QStringLiteral("cache")));

    moments.telemetryComplete(drive(true), {});
    ASSERT_TRUE(waitUntil([&] { return moments.isKnown(); }));
    ASSERT_EQ(moments.moments().size(), 1u);
    EXPECT_EQ(moments.moments().front().kind, MomentKind::hardBraking);

    ASSERT_TRUE(QDir().rename(before, after));
    moments.setEventFolder(after);
    moments.telemetryComplete(drive(false), {});
    EXPECT_TRUE(waitUntil([&] { return moments.moments().empty(); }));
    EXPECT_EQ(moments.eventFolder(), after);
}

// The moments come from the telemetry the viewer decoded file by file, placed by the minute
// lengths its reader worked out (no header is read for them): the cache entry written is the one
// the library's whole decode of the folder gives, byte for byte.
TEST(ViewerMoments, TheEntryFoundInTheViewersTelemetryIsTheWholeDecodesByteForByte)
{
    QTemporaryDir dir;
    const sample::EventSpec spec = driveEventSpec(sample::DriveKind::moments, QDateTime(QDate(2024, 5, 1), QTime(12, 30, 45)),
                                                  {QStringLiteral("front"), QStringLiteral("back")});
    QString error;
    const QString folder = sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();

    const ViewerSources sources = ViewerSources::read(folder, AppPools::current().general());
    TelemetryFeed feed(folder, sources.minuteDurations, TelemetryFeed::onPool(AppPools::current().general()));
    feed.start();
    ASSERT_TRUE(waitUntil([&] { return feed.isComplete(); }));
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    const QString viewerCache = dir.filePath(QStringLiteral("viewer-cache"));
    ViewerMoments moments(folder, defaults, AppPools::current().general(), viewerCache);
    moments.telemetryComplete(feed.track(), sources.minuteDurations);
    ASSERT_TRUE(waitUntil([&] { return moments.isKnown(); }));
    EXPECT_FALSE(moments.moments().empty());

    const QString wholeCache = dir.filePath(QStringLiteral("whole-cache"));
    ASSERT_TRUE(momentcache::write(wholeCache, folder, momentcache::fingerprint(folder),
                                   eventmoments::find(folder, MomentIndex::storedThresholds())));
    QFile viewerEntry(momentcache::entryPath(viewerCache, folder));
    QFile wholeEntry(momentcache::entryPath(wholeCache, folder));
    ASSERT_TRUE(viewerEntry.open(QIODevice::ReadOnly));
    ASSERT_TRUE(wholeEntry.open(QIODevice::ReadOnly));
    EXPECT_EQ(viewerEntry.readAll(), wholeEntry.readAll());
}

} // namespace viewer_moments_test
