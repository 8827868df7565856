#include "viewer/media/PresentationGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace presentation_group_test
{

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kFrame = 1.0 / 36;
using Show = PresentationGroup::Member::Show;

// Frame n of a 36 fps camera as [t, end).
double at(int n)
{
    return n * kFrame;
}

struct Camera {
    std::shared_ptr<PresentationGroup::Member> member;
    std::vector<int> *screen; // the frame number each camera's sink holds
    int index = 0;

    std::function<void()> putUp(int n) const
    {
        return [screen = screen, index = index, n] { (*screen)[size_t(index)] = n; };
    }
    void offer(int n) const { member->offer(at(n), at(n + 1), putUp(n), 0); }
    Show tryShow(int n, double clock) const
    {
        return member->tryShow(at(n), at(n + 1), kFrame, clock, 0, putUp(n));
    }
};

struct Group {
    std::shared_ptr<PresentationGroup> group = std::make_shared<PresentationGroup>();
    std::vector<int> screen;
    std::vector<Camera> cameras;

    explicit Group(int count, int shownFrame, float rate = 1.0f)
    {
        screen.assign(size_t(count), shownFrame);
        for (int i = 0; i < count; ++i) {
            cameras.push_back({PresentationGroup::join(group), &screen, i});
            cameras.back().member->shown(at(shownFrame), at(shownFrame + 1));
            cameras.back().member->publish(rate, 0);
        }
    }
    int spread() const
    {
        return *std::max_element(screen.begin(), screen.end()) -
               *std::min_element(screen.begin(), screen.end());
    }
};

// A camera shows a frame only with the others' frames of the same instant, and puts theirs up
// with its own in one step.
TEST(PresentationGroup, ACameraShowsItsFrameTogetherWithTheOthersFramesOfThatInstant)
{
    Group g(6, 10);
    // Five cameras offer frame 11; the sixth has not decoded it yet.
    for (int i = 0; i < 5; ++i)
        g.cameras[size_t(i)].offer(11);
    EXPECT_EQ(g.cameras[0].tryShow(11, at(11)), Show::shown) << "the sixth shows frame 10: one frame apart";
    EXPECT_EQ(g.screen, (std::vector<int>{11, 11, 11, 11, 11, 10}));
    // The others learn their frame is up; none shows it a second time.
    g.screen[3] = -1;
    EXPECT_EQ(g.cameras[3].tryShow(11, at(11)), Show::shownByOther);
    EXPECT_EQ(g.screen[3], -1);
    g.screen[3] = 11;
    double t = 0;
    EXPECT_TRUE(g.cameras[3].member->shownByOther(&t));
    EXPECT_DOUBLE_EQ(t, at(11));
    EXPECT_FALSE(g.cameras[3].member->shownByOther(&t)) << "told once";
    // Two frames ahead of the sixth: the others wait for it.
    for (int i = 0; i < 5; ++i)
        g.cameras[size_t(i)].offer(12);
    g.screen[5] = 10;
    g.cameras[5].member->shown(at(10), at(11));
    EXPECT_EQ(g.cameras[1].tryShow(12, at(12)), Show::wait);
    g.cameras[5].offer(12);
    EXPECT_EQ(g.cameras[5].tryShow(12, at(12)), Show::shown);
    EXPECT_EQ(g.screen, std::vector<int>(6, 12));
    EXPECT_EQ(g.cameras[1].tryShow(12, at(12)), Show::shownByOther);
}

// A camera offers its next frames ahead: while it is busy, the others put them up with theirs,
// one instant after the other, and it learns afterwards which of them went up. Only its next
// frame counts for an instant: one further on never goes up before the frames ahead of it.
TEST(PresentationGroup, FramesOfferedAheadGoUpWithTheOthersInTheirOrderOnly)
{
    Group g(3, 10);
    g.cameras[0].offer(11);
    g.cameras[0].offer(12);
    g.cameras[0].offer(13);
    // The other two are at frame 13 already: camera 0 offers it, but its next frame is 11.
    g.cameras[1].offer(13);
    EXPECT_EQ(g.cameras[2].tryShow(13, at(13)), Show::wait);
    EXPECT_EQ(g.screen, (std::vector<int>{10, 10, 10}));
    // Offered again from frame 11 (an earlier frame takes back the offers after it), frames 11
    // and 12 go up for all three while camera 0 is busy.
    g.cameras[1].offer(11);
    g.cameras[2].offer(11);
    EXPECT_EQ(g.cameras[2].tryShow(11, at(11)), Show::shown);
    EXPECT_EQ(g.screen, (std::vector<int>{11, 11, 11}));
    g.cameras[1].offer(12);
    g.cameras[2].offer(12);
    EXPECT_EQ(g.cameras[1].tryShow(12, at(12)), Show::shown);
    EXPECT_EQ(g.screen, (std::vector<int>{12, 12, 12}));
    // Taking back a frame another camera put up leaves it up, and told.
    EXPECT_FALSE(g.cameras[0].member->retract(at(12)));
    double t = 0;
    EXPECT_TRUE(g.cameras[0].member->shownByOther(&t));
    EXPECT_DOUBLE_EQ(t, at(11));
    EXPECT_TRUE(g.cameras[0].member->shownByOther(&t));
    EXPECT_DOUBLE_EQ(t, at(12));
    EXPECT_FALSE(g.cameras[0].member->shownByOther(&t));
    // Frame 13 taken back does not go up with the others' (a frame apart is still in step).
    EXPECT_TRUE(g.cameras[0].member->retract(at(13)));
    g.cameras[2].offer(13);
    EXPECT_EQ(g.cameras[1].tryShow(13, at(13)), Show::shown);
    EXPECT_EQ(g.screen, (std::vector<int>{12, 13, 13}));
}

// A camera that skipped to a key frame far ahead still shows its old frame: the others may not
// run on to frames it does not show, and it drops nothing further than they have got.
TEST(PresentationGroup, ACameraThatSkippedAheadHoldsTheOthersAtWhatItShows)
{
    Group g(3, 12);
    g.cameras[0].offer(144); // landed on the next key frame, shows frame 12
    g.cameras[1].offer(108);
    g.cameras[2].offer(108);
    EXPECT_EQ(g.cameras[1].tryShow(108, at(150)), Show::wait);
    EXPECT_EQ(g.cameras[0].tryShow(144, at(150)), Show::wait);
    EXPECT_EQ(g.spread(), 0);
    // The ones behind may drop up to the one ahead; that one holds its frame.
    EXPECT_DOUBLE_EQ(g.cameras[1].member->limit(1.0f, at(150), 0), at(144));
    EXPECT_DOUBLE_EQ(g.cameras[0].member->limit(1.0f, at(150), 0), at(108));
    // They drop frames 108 to 143, taking back their offers of them.
    for (int i : {1, 2}) {
        EXPECT_TRUE(g.cameras[size_t(i)].member->retract(at(108)));
        g.cameras[size_t(i)].offer(144);
    }
    EXPECT_EQ(g.cameras[2].tryShow(144, at(150)), Show::shown);
    EXPECT_EQ(g.screen, std::vector<int>(3, 144));
}

// A camera started before the frame of its new position is decoded holds the others at that
// position, and the picture it still shows of where it was sets no limit for them (backwards,
// the others would otherwise drop every frame down to it).
TEST(PresentationGroup, ACameraStillLandingHoldsTheOthersAndItsOldPictureSetsNoLimit)
{
    Group g(3, 10, -1.0f);
    g.cameras[0].member->shown(at(50), at(51));
    g.cameras[1].member->shown(at(50), at(51));
    g.cameras[2].member->landing(-1.0f, at(50), 0); // seeked from frame 10 to 50, not landed yet
    g.cameras[1].offer(49);
    EXPECT_EQ(g.cameras[0].tryShow(49, at(49)), Show::wait);
    EXPECT_DOUBLE_EQ(g.cameras[0].member->limit(-1.0f, at(45), 0, false), at(50));
    EXPECT_DOUBLE_EQ(g.cameras[1].member->limit(-1.0f, at(45), 0, false), at(50));
    // It lands, plays, and the three go on together.
    g.cameras[2].member->shown(at(50), at(51));
    g.cameras[2].member->publish(-1.0f, 0);
    g.cameras[2].offer(49);
    g.cameras[0].offer(49);
    EXPECT_EQ(g.cameras[0].tryShow(49, at(49)), Show::shown);
    EXPECT_EQ(g.screen, std::vector<int>(3, 49));
}

// Backwards, the others wait for a camera that has not offered its next frame yet, and the machine
// gives that camera no turn while they decode on: the clock leaves its footage more than
// kNearSeconds behind. It is late, not elsewhere: they keep waiting for it (its pictures apart
// from theirs otherwise) until it moves again or the stall rule finds it stuck.
TEST(PresentationGroup, ACameraTheOthersWaitForKeepsHoldingThemBackWhenTheClockLeavesItsFootage)
{
    Group g(2, 396, -1.0f); // both show frame 396 (11 s)
    const Camera &self = g.cameras[0];
    self.offer(395);
    auto tryAt = [&](double clock, int64_t nowNs) {
        return self.member->tryShow(at(395), at(396), kFrame, clock, nowNs, self.putUp(395));
    };
    EXPECT_EQ(tryAt(at(395), 0), Show::wait);
    // Four seconds on, the other camera's picture and work are further from the clock than
    // kNearSeconds.
    const int64_t later = 4'000'000'000;
    const double clock = at(395) - 4.0;
    ASSERT_GT(at(396) - clock, PresentationGroup::kNearSeconds);
    EXPECT_EQ(tryAt(clock, later), Show::wait);
    EXPECT_DOUBLE_EQ(self.member->limit(-1.0f, clock, later, false), at(396));
    EXPECT_EQ(g.screen, std::vector<int>(2, 396));
    // Found holding them back that often with neither a move nor any decoding: stuck.
    for (int i = 2; i < PresentationGroup::kStallLooks; ++i)
        EXPECT_EQ(tryAt(clock, later), Show::wait) << i;
    EXPECT_EQ(tryAt(clock, later), Show::shown);
    EXPECT_EQ(g.screen, (std::vector<int>{395, 396}));
    // Once it moves, where it plays is judged anew: its footage now far from the clock, it counts
    // for nobody (a replay's footage, or one on its way back).
    g.cameras[1].offer(394);
    self.offer(394);
    EXPECT_EQ(self.member->tryShow(at(394), at(395), kFrame, clock - 4.0, later, self.putUp(394)),
              Show::shown);
}

// A black gap counts for every instant inside it.
TEST(PresentationGroup, AGapBelongsToEveryInstantItCovers)
{
    Group g(2, 10);
    g.cameras[1].member->shown(at(10), at(100));
    g.cameras[0].offer(50);
    EXPECT_EQ(g.cameras[0].tryShow(50, at(50)), Show::shown);
}

// Who holds a camera back: a table of the other camera's state.
TEST(PresentationGroup, OnlyCamerasPlayingTheSameFootageAtTheSameRateHoldOthersBack)
{
    struct Case {
        const char *name;
        float otherRate;
        int otherShown; // frame
        bool withdrawn;
        int64_t nowNs; // the other published at 0
        bool holds;
        int looks = 0; // how often this camera found the other holding it back before
    };
    const int behind = 300;
    const Case cases[] = {
        {"same rate, behind", 1.0f, behind, false, 0, true},
        {"another speed (a replay)", 0.5f, behind, false, 0, false},
        {"backwards", -1.0f, behind, false, 0, false},
        {"paused, seeking or at its end", 1.0f, behind, true, 0, false},
        {"footage far from the clock (a replay)", 1.0f, 36, false, 0, false},
        {"stuck for longer than the stall time", 1.0f, behind, false, PresentationGroup::kStallNs + 1, false,
         PresentationGroup::kStallLooks},
        {"stuck for less", 1.0f, behind, false, PresentationGroup::kStallNs - 1, true,
         PresentationGroup::kStallLooks},
        // The machine ran neither camera for a while (or the clock jumped): the other is as late
        // as this one, not stuck.
        {"unseen for longer than the stall time", 1.0f, behind, false, PresentationGroup::kStallNs + 1, true,
         0},
    };
    for (const Case &c : cases) {
        auto group = std::make_shared<PresentationGroup>();
        auto self = PresentationGroup::join(group);
        auto other = PresentationGroup::join(group);
        other->shown(at(c.otherShown), at(c.otherShown + 1));
        other->publish(c.otherRate, 0);
        if (c.withdrawn)
            other->withdraw();
        self->publish(1.0f, c.nowNs);
        self->offer(at(360), at(361), {}, c.nowNs);
        for (int i = 0; i < c.looks; ++i)
            self->tryShow(at(360), at(361), kFrame, at(360), c.nowNs, {});
        const Show show = self->tryShow(at(360), at(361), kFrame, at(360), c.nowNs, {});
        EXPECT_EQ(show == Show::wait, c.holds) << c.name;
        EXPECT_EQ(self->limit(1.0f, at(360), c.nowNs), c.holds ? at(c.otherShown) : kInf) << c.name;
    }
}

TEST(PresentationGroup, ACameraThatLeavesHoldsNobodyBack)
{
    Group g(1, 10);
    {
        auto other = PresentationGroup::join(g.group);
        other->shown(at(5), at(6));
        other->publish(1.0f, 0);
        EXPECT_EQ(g.cameras[0].tryShow(11, at(11)), Show::wait);
        other->retire();
        other->publish(1.0f, 0);
        EXPECT_EQ(g.cameras[0].tryShow(11, at(11)), Show::shown) << "a retired camera never counts again";
        other->publish(1.0f, 0);
    }
    EXPECT_EQ(g.cameras[0].tryShow(12, at(12)), Show::shown);
}

TEST(PresentationGroup, SkipRequestsAreSeenOnceAndTheNewestWins)
{
    auto group = std::make_shared<PresentationGroup>();
    double target = 0;
    const uint64_t before = group->lastSkipRequest();
    EXPECT_EQ(group->skipRequest(before, &target), 0u);
    group->requestSkip(3.0);
    const uint64_t second = group->requestSkip(4.0);
    EXPECT_EQ(group->skipRequest(before, &target), second);
    EXPECT_DOUBLE_EQ(target, 4.0);
    EXPECT_EQ(group->skipRequest(second, &target), 0u);
}

TEST(PresentationGroup, TheFirstCameraAtAGroupDecidesForAllOfItsPassWhetherItIsPlayed)
{
    auto group = std::make_shared<PresentationGroup>();
    const int64_t later = PresentationGroup::kDecisionNs;
    const struct {
        double keyT;
        bool proposal;
        int64_t nowNs;
        float rate;
        double pass;
        bool decided;
    } steps[] = {
        {10.0, false, 0, -1, 20.0, false},        // the first camera there finds it too late
        {10.0, true, 1000, -1, 20.001, false},    // a faster camera gives it up as well
        {9.0, true, 2000, -1, 20.0, true},        // the next group: decided anew
        {9.0, false, 3000, -1, 19.999, true},     // a slower camera plays it with the others
        {10.0, true, later + 1, -1, 20.0, true},  // long after: a new pass decides anew
        {10.0, false, later + 2, -1, 20.0, true}, //
        {30.0, true, 0, 4, 2.0, true},            // forwards alike
        {30.0, false, 5000, 4, 2.01, true},       //
        {30.0, false, 6000, 4, 9.0, false},       // a seek started another pass: decided anew
        {30.0, true, 7000, 4, 9.01, false},       //
        {30.0, true, 8000, 2, 9.0, true},         // so did a new rate
        {30.0, true, 9000, -4, 9.0, true},        // and turning backwards
    };
    for (const auto &step : steps)
        EXPECT_EQ(group->decideGroup(step.keyT, step.proposal, step.nowNs, step.rate, step.pass),
                  step.decided)
            << "group " << step.keyT << " at " << step.nowNs << " rate " << step.rate << " pass "
            << step.pass;
    // The pass of a clock: where its run puts it at wall time zero.
    EXPECT_DOUBLE_EQ(PresentationGroup::passOf(14.0, 4, 3'000'000'000), 2.0);
    EXPECT_DOUBLE_EQ(PresentationGroup::passOf(17.0, -1, 3'000'000'000), 20.0);
}

TEST(PresentationGroup, AfterAnyCameraGivesUpAGroupTheOthersTrailTheClockLessForAFewSeconds)
{
    // Groups given up forwards (gaveUp) or backwards on a decision not to play one: for three
    // seconds after, the pictures may trail the clock by 0.4 s; before and after, by a second.
    const int64_t s = 1'000'000'000;
    auto group = std::make_shared<PresentationGroup>();
    EXPECT_DOUBLE_EQ(group->catchUpWallSeconds(0), 1.0);
    group->gaveUp(10 * s);
    EXPECT_DOUBLE_EQ(group->catchUpWallSeconds(10 * s), 0.4);
    EXPECT_DOUBLE_EQ(group->catchUpWallSeconds(12 * s), 0.4);
    EXPECT_DOUBLE_EQ(group->catchUpWallSeconds(13 * s + 1), 1.0);
    group->decideGroup(5.0, true, 20 * s, 1, 0); // played: nothing given up
    EXPECT_DOUBLE_EQ(group->catchUpWallSeconds(20 * s), 1.0);
    group->decideGroup(4.0, false, 21 * s, 1, 0);
    EXPECT_DOUBLE_EQ(group->catchUpWallSeconds(22 * s), 0.4);
    EXPECT_DOUBLE_EQ(group->catchUpWallSeconds(25 * s), 1.0);
}

// However an offer goes (taken back, replaced, shown by its own camera or put up by another), what
// its present holds is destroyed after the group's lock is released: here the last reference to
// an object whose destructor calls into the group, as a sink's last owner might.
TEST(PresentationGroup, AnOfferGoesAfterTheLockIsReleased)
{
    struct CallsIn {
        CallsIn(std::shared_ptr<PresentationGroup> group, int *destroyed)
            : group(std::move(group)), destroyed(destroyed)
        {
        }
        std::shared_ptr<PresentationGroup> group;
        int *destroyed;
        ~CallsIn()
        {
            group->lastSkipRequest();
            ++*destroyed;
        }
    };
    struct Case {
        const char *name;
        std::function<void(Group &)> away;
    };
    const Case cases[] = {
        {"withdrawn", [](Group &g) { g.cameras[0].member->withdraw(); }},
        {"retired", [](Group &g) { g.cameras[0].member->retire(); }},
        {"landing", [](Group &g) { g.cameras[0].member->landing(1, at(20), 0); }},
        {"unshown taken back", [](Group &g) { g.cameras[0].member->retractUnshown(); }},
        {"taken back", [](Group &g) { EXPECT_TRUE(g.cameras[0].member->retract(at(11))); }},
        {"an earlier frame offered", [](Group &g) { g.cameras[0].offer(10); }},
        {"offered again", [](Group &g) { g.cameras[0].offer(11); }},
        {"passed by its own camera",
         [](Group &g) {
             g.cameras[1].offer(12);
             EXPECT_EQ(g.cameras[0].tryShow(12, at(12)), Show::shown);
         }},
        {"put up by another camera",
         [](Group &g) {
             EXPECT_EQ(g.cameras[1].tryShow(11, at(11)), Show::shown);
             double t = 0;
             EXPECT_TRUE(g.cameras[0].member->shownByOther(&t));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Group g(2, 10);
        int destroyed = 0;
        g.cameras[0].member->offer(
            at(11), at(12), [calls = std::make_shared<CallsIn>(g.group, &destroyed)] {}, 0);
        c.away(g);
        EXPECT_EQ(destroyed, 1);
    }
}

} // namespace presentation_group_test
