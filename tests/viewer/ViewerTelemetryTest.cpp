// The viewer's telemetry of a folder of loose minutes whose decoding is left to the viewer, its
// worker held back by the test: the sample under the playhead fills in as its file arrives, and
// the Autopilot flags follow what is decoded until every file is in.

#include "platform/AppPools.h"
#include "support/HeldJobs.h"
#include "support/ShortRecentClips.h"
#include "viewer/ViewerSources.h"
#include "viewer/ViewerTelemetry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace viewer_telemetry_test
{

// The drive of a few minutes has no Autopilot in its first fifth and drives itself past the
// middle: the flags read while only the first minute is in must not be the event's answer.
TEST(ViewerTelemetry, FlagsAreKeptOnlyOnceEveryFileIsIn)
{
    QTemporaryDir dir;
    const QString folder = writeShortRecentClips(dir.path(), 5);
    ASSERT_FALSE(folder.isEmpty());
    ViewerSources::ReadExtras extras;
    extras.deferTelemetry = true;
    const ViewerSources sources = ViewerSources::read(folder, AppPools::current().general(), extras);
    ASSERT_TRUE(sources.telemetryDeferred);

    HeldJobs held;
    ViewerTelemetry telemetry(held.runner());
    int changed = 0;
    QObject::connect(&telemetry, &ViewerTelemetry::changed, [&changed] { ++changed; });
    telemetry.take(sources);
    telemetry.lookUp(MediaTime::fromSeconds(0.5, 600));
    EXPECT_FALSE(telemetry.current().has_value());
    held.runOne(); // the placement
    held.runOne(); // the first minute, under the playhead
    // Its arrival looks the playhead up again.
    ASSERT_TRUE(telemetry.current().has_value());
    EXPECT_NEAR(telemetry.current()->time.seconds(), 0.5, 0.05);
    EXPECT_EQ(changed, 2);
    ASSERT_FALSE(telemetry.isComplete());
    EXPECT_FALSE(telemetry.hasAutopilotTier());
    EXPECT_FALSE(telemetry.hasFSD());

    held.runAll();
    ASSERT_TRUE(telemetry.isComplete());
    EXPECT_TRUE(telemetry.hasAutopilotTier());
    EXPECT_TRUE(telemetry.hasFSD());
}

} // namespace viewer_telemetry_test
