#include "viewer/media/PresentationGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace presentation_group_test
{

constexpr double kInf = std::numeric_limits<double>::infinity();

// Six cameras on one clock: the one that has decoded least holds back the others, and only it.
TEST(PresentationGroup, AFrameWaitsForTheCameraThatHasDecodedLeast)
{
    auto group = std::make_shared<PresentationGroup>();
    std::vector<std::shared_ptr<PresentationGroup::Member>> cameras;
    for (int i = 0; i < 6; ++i)
        cameras.push_back(PresentationGroup::join(group));
    const double horizons[] = {2.0, 2.0, 1.5, 2.0, 2.0, 2.0};
    for (int i = 0; i < 6; ++i)
        cameras[size_t(i)]->publish(1.0f, horizons[i], 0);
    EXPECT_DOUBLE_EQ(cameras[0]->limit(1.0f, 2.0, 0), 1.5);
    // The slow camera itself is held by nobody slower.
    EXPECT_DOUBLE_EQ(cameras[2]->limit(1.0f, 2.0, 0), 2.0);
    // Backwards, the nearest horizon is the highest one.
    for (int i = 0; i < 6; ++i)
        cameras[size_t(i)]->publish(-1.0f, horizons[i], 0);
    EXPECT_DOUBLE_EQ(cameras[2]->limit(-1.0f, 2.0, 0), 2.0);
    EXPECT_DOUBLE_EQ(cameras[0]->limit(-1.0f, 2.0, 0), 2.0);
}

// Who holds a camera back: a table of the other camera's state.
TEST(PresentationGroup, OnlyCamerasPlayingTheSameFootageAtTheSameRateHoldOthersBack)
{
    struct Case {
        const char *name;
        float otherRate;
        double otherHorizon;
        bool withdrawn;
        int64_t nowNs; // the other published at 0
        double expected;
    };
    const double behind = 9.5;
    const Case cases[] = {
        {"same rate, a little behind", 1.0f, behind, false, 0, behind},
        {"another speed (a replay)", 0.5f, behind, false, 0, kInf},
        {"backwards", -1.0f, behind, false, 0, kInf},
        {"paused or seeking", 1.0f, behind, true, 0, kInf},
        {"footage far from the clock (a replay)", 1.0f, 2.0, false, 0, kInf},
        {"stuck for longer than the stall time", 1.0f, behind, false, PresentationGroup::kStallNs + 1, kInf},
        {"stuck for less", 1.0f, behind, false, PresentationGroup::kStallNs - 1, behind},
        {"at the end of its footage", 1.0f, kInf, false, 0, kInf},
    };
    for (const Case &c : cases) {
        auto group = std::make_shared<PresentationGroup>();
        auto self = PresentationGroup::join(group);
        auto other = PresentationGroup::join(group);
        other->publish(c.otherRate, c.otherHorizon, 0);
        if (c.withdrawn)
            other->withdraw();
        self->publish(1.0f, 10.0, c.nowNs);
        EXPECT_EQ(self->limit(1.0f, 10.0, c.nowNs), c.expected) << c.name;
    }
}

TEST(PresentationGroup, ACameraThatLeavesHoldsNobodyBack)
{
    auto group = std::make_shared<PresentationGroup>();
    auto self = PresentationGroup::join(group);
    {
        auto other = PresentationGroup::join(group);
        other->publish(1.0f, 1.0, 0);
        EXPECT_DOUBLE_EQ(self->limit(1.0f, 1.0, 0), 1.0);
    }
    EXPECT_EQ(self->limit(1.0f, 1.0, 0), kInf);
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

} // namespace presentation_group_test
