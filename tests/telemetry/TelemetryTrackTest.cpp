// The telemetry as it arrives file by file: whatever order the files come in, the track answers
// as the whole list of the loader does once every file is in, and from the files it holds before.

#include "telemetry/TelemetryTrack.h"
#include "model/CameraSources.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QThreadPool>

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
    EXPECT_EQ(std::count_if(
                  all.begin(), all.end(),
                  [&](const TelemetrySample &s) { return track.sampleNear(s.time.seconds())->id == s.id; }),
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

// Only the parts near the playhead are held under a small limit: what the whole event is known
// by stays as the whole track has it, a part let go answers as one not in, and a part decoded
// again is the same part (its identifiers too).
TEST_F(TelemetryTrackTest, APartLetGoKeepsWhatTheWholeIsKnownBy)
{
    TelemetryTrack whole(starts);
    TelemetryTrack held(starts, TelemetryTrack::Limits{150, 40});
    for (size_t file : {3u, 2u, 1u, 0u}) {
        whole.setPart(file, decoded(file));
        held.setPart(file, decoded(file));
        held.evictFar(starts[3] + 0.5);
    }
    ASSERT_TRUE(held.isComplete());
    EXPECT_LE(held.residentSamples(), 150u);
    EXPECT_TRUE(held.holds(3));
    EXPECT_FALSE(held.holds(0));
    EXPECT_FALSE(held.holdsAllDecoded());
    EXPECT_EQ(held.sampleCount(), whole.sampleCount());
    EXPECT_EQ(held.anyPosition(), whole.anyPosition());
    EXPECT_EQ(held.anySelfDriving(), whole.anySelfDriving());
    EXPECT_EQ(held.anyAutopilot(), whole.anyAutopilot());
    const auto withoutIds = [](std::vector<TelemetrySample> samples) {
        for (TelemetrySample &s : samples)
            s.id = QUuid();
        return samples;
    };
    // The route: a stride of 8 (288 samples in 40 points), 9 points a part.
    const std::vector<TelemetrySample> route = held.thinned(40);
    EXPECT_EQ(route.size(), 36u);
    EXPECT_EQ(withoutIds(route), withoutIds(whole.thinned(40)));
    EXPECT_EQ(withoutIds(held.thinned(10)), withoutIds(whole.thinned(10)));
    // The lookups near the playhead are the whole track's; in the part let go, none.
    for (const double t : {starts[3] + 0.5, starts[2] + 1.9}) {
        ASSERT_TRUE(held.sampleNear(t).has_value()) << t;
        expectSame(*held.sampleNear(t), *whole.sampleNear(t));
    }
    bool beforeFirst = true;
    EXPECT_FALSE(held.sampleNear(starts[0] + 0.5, &beforeFirst).has_value());
    EXPECT_FALSE(beforeFirst);
    const QUuid routeId = route.front().id;

    // The playhead goes back to the start: the first part is decoded again and the far end let
    // go; the part just asked for stays while the playhead is still reported at the end.
    held.setPart(0, decoded(0));
    held.evictFar(starts[3] + 0.5, 0);
    EXPECT_TRUE(held.holds(0));
    EXPECT_LE(held.residentSamples(), 150u);
    held.setPart(1, decoded(1));
    held.evictFar(starts[0] + 0.5, 1);
    EXPECT_TRUE(held.holds(0));
    EXPECT_FALSE(held.holds(3));
    EXPECT_LE(held.residentSamples(), 150u);
    expectSame(*held.sampleNear(starts[0] + 0.5), *whole.sampleNear(starts[0] + 0.5));
    EXPECT_EQ(held.sampleNear(route.front().time.seconds())->id, routeId);
    EXPECT_EQ(held.thinned(40).front().id, routeId);
}

// Walking a track that let parts go, with the loader of its files, gives every sample the whole
// track gives, smoothed across the edges of the parts decoded again; a range of files gives
// theirs. A loader that reads parts ahead on a pool hands each part out as it is asked for.
TEST_F(TelemetryTrackTest, WalkingWithALoaderGivesTheWholeTracksSamples)
{
    TelemetryTrack whole(starts);
    TelemetryTrack held(placements, TelemetryTrack::Limits{80, 40});
    for (size_t file : {1u, 3u, 0u, 2u}) {
        whole.setPart(file, decoded(file));
        held.setPart(file, decoded(file));
        held.evictFar(starts[1]);
    }
    ASSERT_EQ(held.residentSamples(), 72u);
    const std::vector<TelemetrySample> all = whole.samples();
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    struct Case {
        size_t first, last;
    };
    for (QThreadPool *readAhead : {static_cast<QThreadPool *>(nullptr), &pool}) {
        for (const Case c : {Case{0, 3}, Case{1, 2}, Case{3, 3}, Case{0, 0}}) {
            std::vector<TelemetrySample> walked;
            held.forEachSample(
                held.fileLoader(readAhead), [&walked](const TelemetrySample &s) { walked.push_back(s); },
                c.first, c.last);
            const auto from = all.begin() + ptrdiff_t(72 * c.first);
            const std::vector<TelemetrySample> expected(from, from + ptrdiff_t(72 * (c.last - c.first + 1)));
            ASSERT_EQ(walked.size(), expected.size()) << c.first << "-" << c.last << " " << bool(readAhead);
            for (size_t i = 0; i < walked.size(); ++i)
                expectSame(walked[i], expected[i]);
        }
    }
    const TelemetryTrack::PartLoader load = held.fileLoader();
    // The walk decodes on a copy: the track holds what it held.
    EXPECT_EQ(held.residentSamples(), 72u);
    // A track that was never filled walks every file when told to, as the loader's whole list.
    const std::vector<TelemetrySample> list = TelemetryLoader::loadTelemetry(folder, durations);
    std::vector<TelemetrySample> fresh;
    TelemetryTrack(starts).forEachSample(
        load, [&fresh](const TelemetrySample &s) { fresh.push_back(s); }, 0, 3, /*everyFile=*/true);
    ASSERT_EQ(fresh.size(), list.size());
    for (size_t i = 0; i < fresh.size(); ++i)
        expectSame(fresh[i], list[i]);
}

// Files placed before are placed again by other minute lengths as a fresh placement from their
// headers places them: later or shorter minutes, a minute without a length (placed after the
// file before), none at all, a first file longer than its minute.
TEST_F(TelemetryTrackTest, PlacingAgainGivesWhatPlacingFromTheHeadersGives)
{
    const auto shifted = [this](double seconds, std::optional<QString> dropped = std::nullopt) {
        MinuteDurations out;
        for (const auto &[key, length] : durations)
            if (key != dropped)
                out.emplace(key, MediaTime::fromSeconds(length.seconds() + seconds, 600));
        return out;
    };
    const QString second = TelemetryLoader::minuteKey(placements[1].path);
    const QString first = TelemetryLoader::minuteKey(placements[0].path);
    const std::vector<MinuteDurations> cases = {shifted(0.5), shifted(-0.25), shifted(0, second), MinuteDurations(),
                                                shifted(-0.5, first), shifted(-0.5)};
    const QStringList files = TelemetryLoader::frontFiles(folder);
    for (size_t c = 0; c < cases.size(); ++c) {
        const auto fresh = TelemetryLoader::placeFiles(files, cases[c]);
        const auto again = TelemetryLoader::placeAgain(placements, cases[c]);
        ASSERT_EQ(again.size(), fresh.size()) << c;
        // Where the loader's steps put each file: the first file's excess read from its header.
        const double excess = TelemetryLoader::clipExcessDuration(files, cases[c]);
        double running = -excess;
        for (size_t f = 0; f < fresh.size(); ++f) {
            const QString key = TelemetryLoader::minuteKey(files[qsizetype(f)]);
            const double start = TelemetryLoader::fileStartSeconds(f, key, running, excess, cases[c]);
            EXPECT_DOUBLE_EQ(again[f].startSeconds, start) << c << " " << f;
            EXPECT_EQ(again[f].placedByMinute, cases[c].count(key) > 0) << c << " " << f;
            EXPECT_EQ(again[f].path, fresh[f].path) << c;
            EXPECT_EQ(again[f].startSeconds, fresh[f].startSeconds) << c << " " << f;
            EXPECT_EQ(again[f].frameRate, fresh[f].frameRate) << c;
            EXPECT_EQ(again[f].lengthSeconds, fresh[f].lengthSeconds) << c;
            running = start + TelemetryLoader::fileAdvanceSeconds(fresh[f].lengthSeconds, 0, fresh[f].frameRate);
        }
    }
    EXPECT_NE(TelemetryLoader::placeAgain(placements, cases[0])[1].startSeconds, placements[1].startSeconds);
    EXPECT_FALSE(TelemetryLoader::placeAgain(placements, cases[2])[1].placedByMinute);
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
