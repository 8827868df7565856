// Where a moment's peak (source time) shows on the edit timeline, and the jumps between marks.
#include "EditFixtures.h"

#include "viewer/MomentMarks.h"

#include <gtest/gtest.h>

namespace moment_marks_test
{

using namespace fx;

namespace
{

// Builds a one-second moment centred on `peak`; for example, a peak of 12 gives start 11.5 and end
// 12.5. The tests check only the peak, and the text is the kind's name.
Moment momentAt(double peak, MomentKind kind = MomentKind::hardBraking)
{
    Moment m;
    m.kind = kind;
    m.start = peak - 0.5;
    m.peak = peak;
    m.end = peak + 0.5;
    m.text = momentKindName(kind);
    return m;
}

// Keeps only each mark's timeline position, in the marks' order, so a whole placement can be
// compared with one vector.
std::vector<double> timesOf(const std::vector<MomentMark> &marks)
{
    std::vector<double> out;
    for (const MomentMark &m : marks)
        out.push_back(m.timelineSeconds);
    return out;
}

} // namespace

TEST(MomentMarks, APeakShowsWhereverTheEditShowsItsFootage)
{
    // In at 5 s and Out at 10 s over untouched footage: the case below still expects a peak at 12
    // s to show at 12 s.
    EditState inOut = state(60, {seg(0, std::nullopt)});
    inOut.inPoint = t(5);
    inOut.outPoint = t(10);
    // Each case lists one place and one replay flag per expected mark, in timeline order. For
    // example, with a half-speed replay of 20-30 s starting at 30 s, the peak at 25 s lies 5 s
    // into the replay, which takes 10 s, so the copy shows at 40 s. Inside a 2x segment starting
    // at 10 s, a peak at 20 s takes 5 s, so it shows at 15 s.
    const struct {
        const char *name;
        EditState edit;
        double peak;
        std::vector<double> places;
        std::vector<bool> replays;
    } cases[] = {
        {"untouched", state(60, {seg(0, std::nullopt)}), 12, {12}, {false}},
        {"In and Out only choose the export", inOut, 12, {12}, {false}},
        {"in removed footage", state(60, {seg(0, 10), seg(20, std::nullopt)}), 15, {}, {}},
        {"on the first removed instant", state(60, {seg(0, 10), seg(20, std::nullopt)}), 10, {}, {}},
        {"after removed footage", state(60, {seg(0, 10), seg(20, std::nullopt)}), 25, {15}, {false}},
        {"inside a 2x segment",
         state(60, {seg(0, 10), seg(10, 30, "Front", 2.0f), seg(30, std::nullopt)}),
         20,
         {15},
         {false}},
        {"after a 2x segment",
         state(60, {seg(0, 10), seg(10, 30, "Front", 2.0f), seg(30, std::nullopt)}),
         40,
         {30},
         {false}},
        {"cut at the peak",
         state(60, {seg(0, 12, "Front"), seg(12, std::nullopt, "Rear")}),
         12,
         {12},
         {false}},
        {"shown again by a replay",
         state(60, {seg(0, 30), replaySeg(20, 30), seg(30, std::nullopt)}),
         25,
         {25, 35},
         {false, true}},
        {"after a replay",
         state(60, {seg(0, 30), replaySeg(20, 30), seg(30, std::nullopt)}),
         40,
         {50},
         {false}},
        {"by a half-speed replay",
         state(60, {seg(0, 30), replaySeg(20, 30, "Rear", 0.5f), seg(30, std::nullopt)}),
         25,
         {25, 40},
         {false, true}},
        {"only a replay keeps it",
         state(60, {seg(0, 10), replaySeg(20, 30), seg(40, std::nullopt)}),
         25,
         {15},
         {true}},
        {"past the end", state(60, {seg(0, 30)}), 45, {}, {}},
    };
    for (const auto &c : cases) {
        const std::vector<MomentMark> marks = momentmarks::place(c.edit, {momentAt(c.peak)});
        // Asserting on the count first stops the loop from indexing past the expected vectors; an
        // empty expectation means the peak is not shown at all.
        ASSERT_EQ(marks.size(), c.places.size()) << c.name;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_NEAR(marks[i].timelineSeconds, c.places[i], 1e-6) << c.name;
            EXPECT_EQ(marks[i].replay, c.replays[i]) << c.name;
            // Each mark carries its source moment unchanged, replay copies included.
            EXPECT_EQ(marks[i].moment.peak, c.peak) << c.name;
        }
    }
}

TEST(MomentMarks, MarksInTimelineOrderAndJumpsBetweenThem)
{
    // A replay of 20-30 s after 30 s puts the copy of 25 s after the moment at 28 s.
    const EditState edit = state(60, {seg(0, 30), replaySeg(20, 30), seg(30, std::nullopt)});
    const std::vector<MomentMark> marks =
        momentmarks::place(edit, {momentAt(5), momentAt(25, MomentKind::swerve), momentAt(28)});
    // Peaks at 25 s and 28 s are both in the replayed 20-30 s, so each shows twice, and the marks
    // come sorted by timeline, not by input order.
    EXPECT_EQ(timesOf(marks), (std::vector<double>{5, 25, 28, 35, 38}));
    // The swerve's replay copy at 35 s is fourth, after the plain mark at 28 s.
    EXPECT_EQ(marks[3].moment.kind, MomentKind::swerve);

    // A mark within a small tolerance of `now` counts as the one being stood on: at 5.0005 s,
    // previous still finds no mark before 5 s.
    const struct {
        double now;
        std::optional<double> next, previous;
    } cases[] = {
        {0, 5, std::nullopt},       {5, 25, std::nullopt}, // standing on a mark, the keys leave it
        {5.0005, 25, std::nullopt}, {30, 35, 28},          {38, std::nullopt, 35}, {50, std::nullopt, 38},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(momentmarks::next(marks, c.now), c.next) << c.now;
        EXPECT_EQ(momentmarks::previous(marks, c.now), c.previous) << c.now;
    }
    // With no marks there is nothing to jump to.
    EXPECT_EQ(momentmarks::next({}, 0), std::nullopt);
}

TEST(MomentMarks, CountText)
{
    // Zero moments give empty text rather than "0 moments", and one takes the singular.
    EXPECT_EQ(momentmarks::countText(0), "");
    EXPECT_EQ(momentmarks::countText(1), "1 moment");
    EXPECT_EQ(momentmarks::countText(3), "3 moments");
}

} // namespace moment_marks_test
