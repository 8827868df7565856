// A reel drafted from moments: one clip per moment around its peak, held to the event, joined
// where they overlap, on the moment's camera, with the overlays on.

#include "highlights/MomentReelDraft.h"

#include "highlights/CompilationStore.h"
#include "sample/SampleFootage.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace moment_reel_draft_test
{

using namespace momentreel;

namespace
{
// Each moment spans one second around its peak (start 0.5 s before, end 0.5 s after), has severity
// 5 and defaults to a hard braking moment on the Front camera; the cases below expect a clip from
// 6 s before the peak to 4 s after it.
Moment at(double peak, const char *camera = "Front", MomentKind kind = MomentKind::hardBraking)
{
    Moment m;
    m.kind = kind;
    m.start = peak - 0.5;
    m.peak = peak;
    m.end = peak + 0.5;
    m.severity = 5;
    m.unit = MomentUnit::metresPerSecondSquared;
    m.camera = QString::fromUtf8(camera);
    return m;
}

// The event lives under "/lib/<name>" and starts at a fixed afternoon in Berlin; its footage
// length defaults to 120 s, and std::nullopt stands for a length that is not known.
DraftEvent eventWith(const QString &name, std::vector<Moment> moments, std::optional<double> length = 120)
{
    DraftEvent e;
    e.eventFolderPath = "/lib/" + name;
    e.eventName = name;
    e.start = QDateTime(QDate(2024, 5, 1), QTime(15, 47, 58), QTimeZone("Europe/Berlin"));
    e.length = length;
    e.moments = std::move(moments);
    return e;
}

// Holds just the parts of a clip that the first test checks; the defaulted operator== lets
// EXPECT_EQ compare whole vectors of spans.
struct Span {
    double in;
    double out;
    QString camera;
    friend bool operator==(const Span &, const Span &) = default;
};

// Keeps the draft's clip order, so the expected spans must be listed in the order the draft puts
// them.
std::vector<Span> spans(const ReelDraft &draft)
{
    std::vector<Span> out;
    for (const CompilationClip &c : draft.clips)
        out.push_back({c.inSeconds, c.outSeconds, c.cameraLabel});
    return out;
}

// Found by argument-dependent lookup, so gtest prints a failing span as "in-out camera" rather
// than as raw bytes.
void PrintTo(const Span &s, std::ostream *os)
{
    *os << s.in << "-" << s.out << " " << s.camera.toStdString();
}
} // namespace

TEST(MomentReelDraftTest, ClipsAroundEachPeakHeldToTheEventAndJoinedWhereTheyOverlap)
{
    struct Case {
        const char *name;
        std::vector<Moment> moments;
        std::optional<double> length;
        std::vector<Span> expected;
    };
    // For at(30) the clip is 30−6 = 24 to 30+4 = 34. At(2) gives −4, held to 0. At(118) gives 122,
    // held to 120, but left at 122 when the length is unknown. Clips that overlap (24–34 and
    // 31–41) or touch (34) become one clip on the first moment's camera, while a 1 s gap (34 to
    // 35) keeps them apart. A peak past the end or a NaN peak leaves no clip at all.
    const Case cases[] = {
        {"one moment", {at(30)}, 120, {{24, 34, "Front"}}},
        {"the camera hint", {at(30, "Left Repeater", MomentKind::swerve)}, 120, {{24, 34, "Left Repeater"}}},
        {"no hint: the front", {at(30, "")}, 120, {{24, 34, "Front"}}},
        {"near the start", {at(2)}, 120, {{0, 6, "Front"}}},
        {"near the end", {at(118)}, 120, {{112, 120, "Front"}}},
        {"length unknown", {at(118)}, std::nullopt, {{112, 122, "Front"}}},
        {"overlapping: one clip on the first camera",
         {at(30, "Front"), at(37, "Rear")},
         120,
         {{24, 41, "Front"}}},
        {"touching: one clip", {at(30), at(40)}, 120, {{24, 44, "Front"}}},
        {"apart", {at(30), at(41)}, 120, {{24, 34, "Front"}, {35, 45, "Front"}}},
        {"out of order", {at(80), at(30)}, 120, {{24, 34, "Front"}, {74, 84, "Front"}}},
        {"three in a row", {at(10), at(15), at(22)}, 120, {{4, 26, "Front"}}},
        {"a peak past the end", {at(130)}, 120, {}},
        {"a peak that is not a number", {at(std::nan(""))}, 120, {}},
    };
    for (const Case &c : cases) {
        // Tags any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        const auto draft = draftReel({eventWith("A", c.moments, c.length)}, "en_US", "Europe/Berlin");
        // An empty expectation means no draft at all, not a draft with an empty reel.
        if (c.expected.empty()) {
            EXPECT_FALSE(draft.has_value());
            continue;
        }
        ASSERT_TRUE(draft.has_value());
        EXPECT_EQ(spans(*draft), c.expected);
    }
}

TEST(MomentReelDraftTest, EventsInTheGivenOrderNamedAfterTheFirstEventsDay)
{
    // The moments are given out of order, so the clips must come out as 20−6 = 14 and then 50−6 =
    // 44.
    DraftEvent first = eventWith("First", {at(50), at(20)});
    // An event with no moments adds no clips, and the later checks show it does not name the reel
    // either.
    DraftEvent calm = eventWith("Calm", {});
    DraftEvent second = eventWith("Second", {at(10, "Rear", MomentKind::hardAcceleration)}, 60);
    // The second event is on another day; the reel's name still takes the first event's day.
    second.start = QDateTime(QDate(2024, 6, 2), QTime(9, 0), QTimeZone("Europe/Berlin"));
    const auto draft = draftReel({first, calm, second}, "en_US", "Europe/Berlin");
    ASSERT_TRUE(draft.has_value());
    // The date is written for the en_US locale passed to draftReel.
    EXPECT_EQ(draft->name, "Moments May 1, 2024");
    ASSERT_EQ(draft->clips.size(), 3u);
    EXPECT_EQ(draft->clips[0].eventFolderPath, "/lib/First");
    EXPECT_EQ(draft->clips[0].inSeconds, 14);
    EXPECT_EQ(draft->clips[1].inSeconds, 44);
    EXPECT_EQ(draft->clips[2].eventFolderPath, "/lib/Second");
    EXPECT_EQ(draft->clips[2].eventName, "Second");
    EXPECT_EQ(draft->clips[2].cameraLabel, "Rear");
    // The clip's start time is the event's start in whole seconds since the epoch.
    EXPECT_DOUBLE_EQ(draft->clips[2].eventStartUnixTime, double(second.start->toSecsSinceEpoch()));
    for (const CompilationClip &clip : draft->clips) {
        EXPECT_FALSE(clip.id.isNull());
        // Every burn-in overlay is switched on for a drafted clip.
        EXPECT_TRUE(clip.burnTelemetryBar && clip.burnGMeter && clip.burnZBounce && clip.burnEnergyBar &&
                    clip.burnTimestamp && clip.burnMap);
        // A drafted clip has no camera segments and passes the store's isStorable check.
        EXPECT_FALSE(clip.hasSegments());
        EXPECT_TRUE(CompilationStore::isStorable(clip));
    }
    EXPECT_NE(draft->clips[0].id, draft->clips[1].id);

    // An undated first event names the reel after itself; an event without clips names nothing.
    first.start.reset();
    // With the first event's start removed, the name falls back to the event's own name.
    EXPECT_EQ(draftReel({first}, "en_US", "Europe/Berlin")->name, "Moments First");
    // The calm event comes first but has no clips, so the name comes from Second's day.
    EXPECT_EQ(draftReel({calm, second}, "en_US", "Europe/Berlin")->name, "Moments June 2, 2024");
    // No moment anywhere: nothing to make.
    EXPECT_FALSE(draftReel({calm, eventWith("Other", {})}).has_value());
    EXPECT_FALSE(draftReel({}).has_value());
}

// The draft becomes a reel of the store in one piece, saved to its file.
TEST(MomentReelDraftTest, StoredDraftIsAReelWithItsClipsInTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("compilations.json");
    // Peaks at 30 and 80 give clips 24–34 and 74–84, the second on the Rear camera.
    const auto draft = draftReel({eventWith("A", {at(30), at(80, "Rear")})}, "en_US", "Europe/Berlin");
    ASSERT_TRUE(draft.has_value());
    std::optional<QUuid> id;
    {
        CompilationStore store(file);
        // storeDraft adds the whole draft as one reel and returns its id, or nothing when it
        // fails.
        id = storeDraft(store, *draft);
        ASSERT_TRUE(id.has_value());
        // The flush runs before the store goes out of scope, so the reread below finds the reel in
        // the file.
        ASSERT_TRUE(store.flush());
    }
    // A second store opened on the same file sees only what was written to disk.
    CompilationStore reread(file);
    const Compilation *reel = reread.compilation(*id);
    ASSERT_NE(reel, nullptr);
    EXPECT_EQ(reel->name, draft->name);
    ASSERT_EQ(reel->clips.size(), 2u);
    EXPECT_EQ(reel->clips[1].cameraLabel, "Rear");
    EXPECT_EQ(reel->clips[1].inSeconds, 74);
    EXPECT_EQ(reel->clips[1].outSeconds, 84);
}

// The footage an event has is its minutes' files laid end to end, whatever the minutes' names
// say; a folder that is not there has none.
TEST(MomentReelDraftTest, FootageLengthIsWhatTheFilesHold)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
    // Two minutes of 5 s each give 10 s of footage, which is what footageLength must report within
    // 0.05 s.
    spec.minutes = 2;
    spec.secondsPerMinute = 5;
    spec.fps = 10;
    spec.size = QSize(32, 32);
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    const std::optional<double> length = footageLength(folder);
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, 10.0, 0.05);
    // A folder that does not exist yields std::nullopt rather than zero.
    EXPECT_FALSE(footageLength(dir.filePath("missing")));
}

} // namespace moment_reel_draft_test
