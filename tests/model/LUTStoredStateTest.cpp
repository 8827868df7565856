/*
 * Checks the JSON form of the stored LUT state: a list of optional slots, each with a name, file
 * path and dimension, plus an optional active index and intensity. Tests encode with toJson,
 * render with json::dump, parse back with json::parse and decode with fromJson. They also check
 * exact output text, which inputs decode or are rejected, non-finite intensity, and decoding one
 * Slot on its own.
 */
#include "model/LUTStoredState.h"

#include <gtest/gtest.h>

#include <limits>

namespace lut_stored_state_test
{

namespace
{

// The empty middle slot covers the null encoding, and the é covers non-ASCII text in both the name
// and the path.
LUTStoredState sampleState()
{
    LUTStoredState state;
    state.slots_ = {LUTStoredState::Slot{"Teal", "/luts/Teal.cube", 33}, std::nullopt,
                    LUTStoredState::Slot{"Film \u00e9", "/luts/Film \u00e9.cube", 65}};
    state.activeIndex = 2;
    state.intensity = 0.75;
    return state;
}

// Unparsable text and JSON that fromJson rejects both give nullopt, so the table below checks a
// single outcome.
std::optional<LUTStoredState> decode(const char *text)
{
    const std::optional<Json> value = json::parse(QByteArray(text));
    if (!value)
        return std::nullopt;
    return LUTStoredState::fromJson(*value);
}

TEST(LUTStoredState, RoundTripsThroughText)
{
    const LUTStoredState state = sampleState();
    const std::optional<Json> reparsed = json::parse(json::dump(state.toJson()));
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(LUTStoredState::fromJson(*reparsed), state);

    // Two empty slots and no active index or intensity must also survive the round trip.
    LUTStoredState bare;
    bare.slots_ = {std::nullopt, std::nullopt};
    EXPECT_EQ(LUTStoredState::fromJson(*json::parse(json::dump(bare.toJson()))), bare);
}

// Keys come out in a fixed order: slots, activeIndex, intensity. Non-ASCII text is written raw,
// not escaped, and absent optionals are left out rather than written as null.
TEST(LUTStoredState, WritesKeysInOrderWithNullForEmptySlotsAndNoAbsentOptionals)
{
    EXPECT_EQ(
        json::dump(sampleState().toJson()).toStdString(),
        R"({"slots":[{"name":"Teal","filePath":"/luts/Teal.cube","dimension":33},null,)"
        R"({"name":"Film é","filePath":"/luts/Film é.cube","dimension":65}],"activeIndex":2,"intensity":0.75})");
    LUTStoredState empty;
    EXPECT_EQ(json::dump(empty.toJson()).toStdString(), R"({"slots":[]})");
}

TEST(LUTStoredState, DecodesLikeAStrictKeyedDecoder)
{
    struct Case {
        const char *label;
        const char *text;
        bool decodes;
    };
    const Case cases[] = {
        {"minimal", R"({"slots":[]})", true},
        {"null optionals read as absent", R"({"slots":[null],"activeIndex":null,"intensity":null})", true},
        {"unknown keys ignored", R"({"slots":[],"extra":{"a":1}})", true},
        {"integer intensity is a number", R"({"slots":[],"intensity":1})", true},
        {"slots missing", R"({"activeIndex":0})", false},
        {"slots null", R"({"slots":null})", false},
        {"slots not an array", R"({"slots":{}})", false},
        {"slot is a number", R"({"slots":[3]})", false},
        {"slot without name", R"({"slots":[{"filePath":"/a.cube","dimension":2}]})", false},
        {"slot with null path", R"({"slots":[{"name":"a","filePath":null,"dimension":2}]})", false},
        {"dimension as text", R"({"slots":[{"name":"a","filePath":"/a","dimension":"2"}]})", false},
        {"dimension fractional", R"({"slots":[{"name":"a","filePath":"/a","dimension":2.5}]})", false},
        {"dimension beyond 64 bits",
         R"({"slots":[{"name":"a","filePath":"/a","dimension":18446744073709551615}]})", false},
        {"activeIndex as text", R"({"slots":[],"activeIndex":"1"})", false},
        {"activeIndex fractional", R"({"slots":[],"activeIndex":1.5})", false},
        {"intensity as text", R"({"slots":[],"intensity":"0.5"})", false},
        {"intensity overflows to infinity", R"({"slots":[],"intensity":1e400})", false},
        {"not an object", R"([{"slots":[]}])", false},
    };
    // Nulls for the optionals are accepted. A wrong type, a fraction where an integer is needed,
    // an overflow or a non-object root rejects the whole state.
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.text).has_value(), c.decodes) << c.label;
}

// NaN and infinity are checked on both sides: the JSON tree fails isFiniteNumberTree, and fromJson
// rejects it even though it was never rendered as text.
TEST(LUTStoredState, NonFiniteIntensityIsInvalidBothWays)
{
    LUTStoredState state;
    state.intensity = std::numeric_limits<double>::quiet_NaN();
    // Writers refuse what the JSON text cannot hold...
    EXPECT_FALSE(json::isFiniteNumberTree(state.toJson()));
    // ...and a value built in memory with one does not decode.
    EXPECT_FALSE(LUTStoredState::fromJson(state.toJson()));
    state.intensity = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(LUTStoredState::fromJson(state.toJson()));
}

// A lone slot decodes through Slot::fromJson. Null and a slot without a dimension both fail.
TEST(LUTStoredState, SlotDecodesOnItsOwnForTheDefaultLUT)
{
    const auto slot =
        LUTStoredState::Slot::fromJson(*json::parse(R"({"name":"A","filePath":"/a.cube","dimension":17})"));
    ASSERT_TRUE(slot);
    EXPECT_EQ(*slot, (LUTStoredState::Slot{"A", "/a.cube", 17}));
    EXPECT_FALSE(LUTStoredState::Slot::fromJson(*json::parse("null")));
    EXPECT_FALSE(LUTStoredState::Slot::fromJson(*json::parse(R"({"name":"A","filePath":"/a.cube"})")));
}

} // namespace

} // namespace lut_stored_state_test
