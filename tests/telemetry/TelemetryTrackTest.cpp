// The telemetry as it arrives file by file: whatever order the files come in, the track answers
// as the whole list of the loader does once every file is in, and from the files it holds before.

#include "telemetry/TelemetryTrack.h"
#include "model/CameraSources.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace telemetry_track_test
{

// Four minutes of 2 s: about 72 samples a file, so the smoothing's window spans file boundaries.
class TelemetryTrackTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 30, 0));
        spec.minutes = 4;
        spec.secondsPerMinute = 2;
        spec.cameras = {QStringLiteral("front")};
        folder = sample::writeEvent(dir.path(), spec);
        ASSERT_FALSE(folder.isEmpty());
        durations = CameraSources::resolve(folder).minuteDurations();
        placements = TelemetryLoader::placeFiles(TelemetryLoader::frontFiles(folder), durations);
        ASSERT_EQ(placements.size(), 4u);
        for (const auto &p : placements)
            starts.push_back(p.startSeconds);
    }

    std::vector<TelemetrySample> decoded(size_t file) const
    {
        const auto &p = placements[file];
        return TelemetryLoader::fileSamples(p.path, p.startSeconds, p.frameRate).samples;
    }

    // Equal in every field but the identifier.
    static void expectSame(TelemetrySample a, TelemetrySample b)
    {
        a.id = b.id = QUuid();
        EXPECT_EQ(a, b) << a.time.seconds() << " " << a.speedKMH << " " << b.speedKMH;
    }

    QTemporaryDir dir;
    QString folder;
    MinuteDurations durations;
    std::vector<TelemetryLoader::FilePlacement> placements;
    std::vector<double> starts;
};

TEST_F(TelemetryTrackTest, FilesInAnyOrderGiveTheLoadersListAndLookups)
{
    const std::vector<TelemetrySample> whole = TelemetryLoader::loadTelemetry(folder, durations);
    ASSERT_GT(whole.size(), TelemetryLoader::kSmoothingThreshold);
    TelemetryTrack track(starts);
    for (size_t file : {2u, 0u, 3u, 1u}) {
        EXPECT_FALSE(track.isComplete());
        track.setPart(file, decoded(file));
    }
    ASSERT_TRUE(track.isComplete());
    const std::vector<TelemetrySample> all = track.samples();
    ASSERT_EQ(all.size(), whole.size());
    for (size_t i = 0; i < all.size(); ++i)
        expectSame(all[i], whole[i]);
    // The lookup at every sample, between samples and around the file boundaries is the whole
    // list's, smoothed speed included.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const TelemetrySample &s) {
                  return track.sampleNear(s.time.seconds())->id == s.id;
              }),
              ptrdiff_t(all.size()));
    const TelemetryTrack reference = TelemetryTrack::whole(whole);
    for (double t = -0.5; t < 9; t += 0.0137) {
        bool gapA = false;
        bool gapB = false;
        const auto a = track.sampleNear(t, &gapA);
        const auto b = reference.sampleNear(t, &gapB);
        ASSERT_EQ(a.has_value(), b.has_value()) << t;
        EXPECT_EQ(gapA, gapB) << t;
        if (!a)
            continue;
        // The whole list's smoothed speeds are kept on the speed grid.
        EXPECT_NEAR(a->speedKMH, b->speedKMH, 0.005 + 1e-9) << t;
        TelemetrySample onGrid = *b;
        onGrid.speedKMH = a->speedKMH;
        expectSame(*a, onGrid);
        // The same sample at every ask, and in the list.
        EXPECT_EQ(track.sampleNear(t)->id, a->id);
    }
}

TEST_F(TelemetryTrackTest, AnswersFromTheFilesItHoldsBeforeTheRest)
{
    TelemetryTrack track(starts);
    EXPECT_TRUE(track.empty());
    EXPECT_FALSE(track.sampleNear(starts[3] + 0.5).has_value());
    track.setPart(3, decoded(3));
    EXPECT_FALSE(track.isComplete());
    // The last file's samples are there; the first file's time has none yet, and is no gap
    // before the first sample either way.
    const auto far = track.sampleNear(starts[3] + 0.5);
    ASSERT_TRUE(far.has_value());
    EXPECT_NEAR(far->time.seconds(), starts[3] + 0.5, 0.05);
    EXPECT_FALSE(track.sampleNear(starts[0] + 0.5).has_value());
    // The route held so far is thinned to the number asked for.
    track.setPart(0, decoded(0));
    const size_t held = track.sampleCount();
    EXPECT_EQ(track.thinned(held).size(), held);
    EXPECT_LE(track.thinned(held / 4).size(), held / 4 + 1);
    EXPECT_GE(track.thinned(held / 4).size(), held / 4 - 1);
}

// The decoding is the loader's, step by step: a file's samples are the ones its payloads give,
// placed where the minute durations put the file.
TEST_F(TelemetryTrackTest, FileSamplesArePayloadsPlacedByTheirMinute)
{
    for (size_t file = 0; file < placements.size(); ++file) {
        const auto &p = placements[file];
        EXPECT_DOUBLE_EQ(p.startSeconds, TelemetryLoader::fileStartSeconds(
                                             file, TelemetryLoader::minuteKey(p.path), 0, 0, durations));
        const auto samples = decoded(file);
        EXPECT_EQ(samples.size(), 72u);
        for (size_t i = 1; i < samples.size(); ++i)
            EXPECT_NEAR(samples[i].time.seconds() - samples[i - 1].time.seconds(), 1.0 / 36, 1.0 / 600);
        EXPECT_NEAR(samples.front().time.seconds(), p.startSeconds, 1.0 / 600);
    }
}

} // namespace telemetry_track_test
