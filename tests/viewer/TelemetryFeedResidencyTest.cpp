// A long event's telemetry under a small limit: the feed holds the files near the playhead, lets
// the far ones go as others arrive, and decodes a file again when the playhead comes back to it;
// what the whole event is known by (the route, the flags, its completeness) stays whole. The
// feed's jobs run when the test says.

#include "model/CameraSources.h"
#include "support/HeldJobs.h"
#include "support/ShortRecentClips.h"
#include "telemetry/TelemetryLoader.h"
#include "viewer/TelemetryFeed.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telemetry_feed_residency_test
{

TEST(TelemetryFeedResidency, FarFilesAreLetGoAndDecodedAgainWhenThePlayheadReturns)
{
    QTemporaryDir dir;
    const QString folder = writeShortRecentClips(dir.path(), 12);
    ASSERT_FALSE(folder.isEmpty());
    const MinuteDurations durations = CameraSources::resolve(folder).minuteDurations();
    HeldJobs held;
    // About three files held; the ones near the playhead are the nearest one or two.
    TelemetryFeed feed(folder, durations, held.runner(), TelemetryTrack::Limits{100, 1000});
    const double end = 11.5;
    feed.setPlayhead(end);
    feed.start();
    held.runAll();
    ASSERT_TRUE(feed.isComplete());
    const TelemetryTrack &track = feed.track();
    EXPECT_LE(track.residentSamples(), 100u);
    EXPECT_TRUE(track.holds(11));
    EXPECT_FALSE(track.holds(0));

    // The whole track, every file held, for what the event is known by.
    const auto placements = TelemetryLoader::placeFiles(TelemetryLoader::frontFiles(folder), durations);
    ASSERT_EQ(placements.size(), 12u);
    std::vector<double> starts;
    for (const auto &p : placements)
        starts.push_back(p.startSeconds);
    TelemetryTrack whole(starts);
    for (size_t f = 0; f < placements.size(); ++f)
        whole.setPart(f, TelemetryLoader::fileSamples(placements[f].path, placements[f].startSeconds,
                                                      placements[f].frameRate)
                             .samples);
    const auto withoutIds = [](std::vector<TelemetrySample> samples) {
        for (TelemetrySample &s : samples)
            s.id = QUuid();
        return samples;
    };
    EXPECT_EQ(track.sampleCount(), whole.sampleCount());
    EXPECT_EQ(withoutIds(track.thinned(1000)), withoutIds(whole.thinned(1000)));
    EXPECT_EQ(track.anyPosition(), whole.anyPosition());
    EXPECT_EQ(track.anyAutopilot(), whole.anyAutopilot());
    const auto sameAsWhole = [&](double t) {
        const auto a = track.sampleNear(t);
        const auto b = whole.sampleNear(t);
        if (!a || !b)
            return false;
        TelemetrySample x = *a;
        TelemetrySample y = *b;
        x.id = y.id = QUuid();
        return x == y;
    };
    EXPECT_TRUE(sameAsWhole(end));
    EXPECT_FALSE(track.sampleNear(0.5).has_value());

    // Back at the start: the first file is decoded again, the far end let go.
    feed.setPlayhead(0.5);
    ASSERT_FALSE(held.jobs.empty());
    held.runAll();
    EXPECT_TRUE(track.holds(0));
    EXPECT_FALSE(track.holds(11));
    EXPECT_LE(track.residentSamples(), 100u);
    EXPECT_TRUE(sameAsWhole(0.5));
    // Where the playhead stays, nothing more is decoded.
    feed.setPlayhead(0.6);
    EXPECT_TRUE(held.jobs.empty());
}

// A long event's placement measured after it was shown: a feed placed again from the files as
// the first feed placed them gives the files and samples of a feed placed from the folder.
TEST(TelemetryFeedResidency, AFeedPlacedAgainFromTheFilesPlacedBeforeGivesTheSameSamples)
{
    QTemporaryDir dir;
    const QString folder = writeShortRecentClips(dir.path(), 6);
    ASSERT_FALSE(folder.isEmpty());
    const MinuteDurations provisional = CameraSources::resolve(folder).minuteDurations();
    MinuteDurations measured;
    for (const auto &[key, length] : provisional)
        measured.emplace(key, MediaTime::fromSeconds(length.seconds() - 0.25, 600));
    HeldJobs held;
    TelemetryFeed before(folder, provisional, held.runner());
    before.start();
    held.runAll();
    ASSERT_TRUE(before.isComplete());
    TelemetryFeed fromFolder(folder, measured, held.runner());
    fromFolder.start();
    TelemetryFeed again(folder, measured, held.runner());
    again.start(before.track().files());
    held.runAll();
    ASSERT_TRUE(fromFolder.isComplete());
    ASSERT_TRUE(again.isComplete());
    ASSERT_EQ(again.track().files().size(), 6u);
    for (size_t f = 0; f < 6; ++f) {
        EXPECT_EQ(again.track().files()[f].path, fromFolder.track().files()[f].path);
        EXPECT_EQ(again.track().fileStart(f), fromFolder.track().fileStart(f));
        EXPECT_NE(again.track().fileStart(f), before.track().fileStart(f)) << f;
    }
    const auto withoutIds = [](std::vector<TelemetrySample> samples) {
        for (TelemetrySample &s : samples)
            s.id = QUuid();
        return samples;
    };
    EXPECT_EQ(withoutIds(again.track().samples()), withoutIds(fromFolder.track().samples()));
    EXPECT_EQ(again.track().samples().size(), 6u * 36u);
}

} // namespace telemetry_feed_residency_test
