/*
 * Checks that json::parse turns away documents nested past a depth limit, counting only brackets
 * that stand outside strings, and that json::toMediaTime needs both value and timescale as
 * integers. A zero timescale still converts, but to a time that is not valid.
 */
#include "platform/Json.h"

#include <gtest/gtest.h>

namespace json_test
{

namespace
{

QByteArray nested(int depth, const QByteArray &inner = "1")
{
    // The depth is the bracket count on each side: nested(3) is "[[[1]]]".
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

TEST(Json, ParseRefusesDocumentsNestedBeyondTheLimit)
{
    struct Case {
        const char *name;
        QByteArray text;
        bool parses;
    } cases[] = {
        {"at the limit", nested(256), true},
        {"one level too deep", nested(257), false},
        {"a million levels", nested(1000000), false},
        {"brackets inside strings do not count", nested(10, "\"" + QByteArray(300, '[') + "\""), true},
        {"an escaped quote keeps the string open", nested(3, R"("\"[[[[")"), true},
        {"syntax error", "{\"a\":", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::parse(c.text).has_value(), c.parses);
    }
    // A second argument sets the limit, so 300 levels pass under a limit of 400 where 257 failed
    // above.
    EXPECT_TRUE(json::parse(nested(300), 400).has_value());
}

TEST(Json, MediaTimeNeedsBothIntegers)
{
    EXPECT_EQ(json::toMediaTime(Json::parse(R"({"value":900,"timescale":600})")), MediaTime(900, 600));
    EXPECT_FALSE(json::toMediaTime(Json::parse(R"({"value":900})")).has_value());
    EXPECT_FALSE(json::toMediaTime(Json::parse(R"({"value":9.5,"timescale":600})")).has_value());
    const auto invalid = json::toMediaTime(Json::parse(R"({"value":900,"timescale":0})"));
    ASSERT_TRUE(invalid.has_value());
    EXPECT_FALSE(invalid->isValid());
}

} // namespace json_test
