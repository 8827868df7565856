// The viewer's moments through a folder rename: found in the telemetry of the folder as it is
// named now, with the real moment cache on disk.
#include "viewer/ViewerMoments.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "support/WindowWait.h"
#include "telemetry/TelemetryTrack.h"

#include <QDir>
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

    moments.telemetryComplete(drive(true));
    ASSERT_TRUE(waitUntil([&] { return moments.isKnown(); }));
    ASSERT_EQ(moments.moments().size(), 1u);
    EXPECT_EQ(moments.moments().front().kind, MomentKind::hardBraking);

    ASSERT_TRUE(QDir().rename(before, after));
    moments.setEventFolder(after);
    moments.telemetryComplete(drive(false));
    EXPECT_TRUE(waitUntil([&] { return moments.moments().empty(); }));
    EXPECT_EQ(moments.eventFolder(), after);
}

} // namespace viewer_moments_test
