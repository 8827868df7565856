// When a drive asks for its address, takes a held answer or keeps the one it shows.
#include "platform/map/AddressLookupRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace address_lookup_rule_test
{

namespace
{
constexpr double kMetresPerDegree = 6371008.8 * M_PI / 180.0;

// A place `north` metres north and `east` metres east of a point in Munich.
GeoCoordinate at(double north, double east = 0)
{
    const double latitude = 48.137 + north / kMetresPerDegree;
    return {latitude, 11.575 + east / (kMetresPerDegree * std::cos(48.137 * M_PI / 180.0))};
}
} // namespace

TEST(AddressLookupRule, DistancesAtStreetScale)
{
    EXPECT_NEAR(AddressLookupRule::distanceMetres(at(0), at(75)), 75, 0.01);
    EXPECT_NEAR(AddressLookupRule::distanceMetres(at(0), at(0, 30)), 30, 0.01);
    EXPECT_NEAR(AddressLookupRule::distanceMetres(at(0), at(30, 40)), 50, 0.01);
    // Across the antimeridian the short way.
    EXPECT_NEAR(AddressLookupRule::distanceMetres({0, 179.9999}, {0, -179.9999}), 22.24, 0.01);
}

// A drive up a street and back, decided step by step as a lookup does: an ask or a reuse
// settles the address at the car's position; an ask's answer is held.
TEST(AddressLookupRule, PositionsAlongADrive)
{
    using A = AddressLookupRule::Action;
    struct Step {
        GeoCoordinate position;
        A action;
        size_t reuse = 0;
        const char *why;
    } drive[] = {
        {at(0), A::ask, 0, "nothing shown yet"},
        {at(10), A::keep, 0, "10 m on"},
        {at(74.9), A::keep, 0, "not yet 75 m from where it was asked"},
        {at(75.1), A::ask, 0, "75 m on: the street may have changed"},
        {at(120), A::keep, 0, "45 m from the last ask"},
        {at(160), A::ask, 0, "85 m from the last ask, no answer held within 30 m"},
        {at(160, 20), A::keep, 0, "a side step of 20 m"},
        // Back down the street.
        {at(100), A::keep, 0, "61 m back"},
        {at(84), A::reuse, 1, "76 m back, 9 m from the answer held at 75 m"},
        {at(40), A::keep, 0, "44 m from where it was taken"},
        {at(5), A::reuse, 0, "79 m on, 5 m from the first answer"},
        {at(-75), A::ask, 0, "80 m on, 75 m past the first answer: none held within 30 m"},
        {at(1), A::reuse, 0, "76 m back, 1 m from the first answer"},
        {{std::nan(""), 11}, A::keep, 0, "no position"},
    };
    std::optional<GeoCoordinate> settledAt;
    std::vector<GeoCoordinate> held;
    for (const Step &step : drive) {
        SCOPED_TRACE(step.why);
        const auto decision = AddressLookupRule::decide(step.position, settledAt, held);
        ASSERT_EQ(decision.action, step.action);
        if (decision.action == A::reuse) {
            EXPECT_EQ(decision.reuse, step.reuse);
        }
        if (decision.action != A::keep)
            settledAt = step.position;
        if (decision.action == A::ask)
            held.push_back(step.position);
    }
    EXPECT_EQ(held.size(), 4u);
}

// The nearest held answer wins, and one exactly 30 m away still counts.
TEST(AddressLookupRule, TheNearestHeldAnswerWithinThirtyMetres)
{
    using A = AddressLookupRule::Action;
    const std::vector<GeoCoordinate> held = {at(0), at(200), at(215), at(400, 29.99)};
    struct Case {
        GeoCoordinate position;
        AddressLookupRule::Decision expected;
    } cases[] = {
        {at(210), {A::reuse, 2}}, {at(205), {A::reuse, 1}}, {at(400), {A::reuse, 3}},
        {at(250), {A::ask, 0}},   {at(-31), {A::ask, 0}},   {at(29.9), {A::reuse, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AddressLookupRule::decide(c.position, at(1000), held), c.expected)
            << c.position.latitude << " " << c.position.longitude;
}

} // namespace address_lookup_rule_test
