/*
 * Checks the plain string order: plainStringCompare and plainStringOrder compare text by Unicode
 * code point after canonical composition, with no case folding and no locale rules.
 * canonicallyComposed is checked on its own, and sortedPlain and sortedByFileName are checked to
 * sort stably, the latter by the file name alone.
 */
#include "model/PlainStringOrder.h"

#include <gtest/gtest.h>

namespace plain_string_order_test
{

namespace
{

int sign(int value)
{
    // Gives -1, 0 or 1 (for example -7 gives 0 - 1 = -1), so only the direction of a comparison is
    // checked, never its size.
    return (value > 0) - (value < 0);
}

} // namespace

TEST(PlainStringOrderTest, ComparesComposedCodePoints)
{
    struct Case {
        const char *name;
        QString a;
        QString b;
        int expected; // sign of compare(a, b)
    } cases[] = {
        {"upper case before lower case", "B", "a", -1},
        {"camera label before file suffix", "Rear", "front", -1},
        {"minute keys by digits", "2024-01-05_10-03", "2024-01-05_10-12", -1},
        {"prefix first", "abc", "abcd", -1},
        {"empty first", "", "a", -1},
        {"equal", "Front", "Front", 0},
        {"precomposed e-acute equals e + combining acute", QString(QChar(0x00E9)), QStringLiteral("e\u0301"),
         0},
        {"decomposed text after its base letter's neighbour", QStringLiteral("e\u0301"), "f", 1},
        {"ohm sign composes to omega", QString(QChar(0x2126)), QString(QChar(0x03A9)), 0},
        {"hangul jamo compose to a syllable", QStringLiteral("\u1100\u1161"), QString(QChar(0xAC00)), 0},
        {"no case folding", "front", "Front", 1},
        // U+FF5E is below U+1F600 although its UTF-16 unit is above the surrogate 0xD83D.
        {"code points, not UTF-16 units", QString(QChar(0xFF5E)), QString::fromUcs4(U"\U0001F600"), -1},
        {"not the locale's order (e-acute after z)", QString(QChar(0x00E9)), "z", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is also run with its arguments swapped, so a comparison that is not
        // antisymmetric fails here.
        EXPECT_EQ(sign(plainStringCompare(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(plainStringCompare(c.b, c.a)), -c.expected);
        // plainStringOrder is a strict less-than, so for equal cases both directions must be
        // false.
        EXPECT_EQ(plainStringOrder(c.a, c.b), c.expected < 0);
        EXPECT_EQ(plainStringOrder(c.b, c.a), c.expected > 0);
    }
}

TEST(PlainStringOrderTest, ComposesOnlyWhatNeedsIt)
{
    EXPECT_EQ(canonicallyComposed(QStringLiteral("e\u0301te\u0301")), QStringLiteral("\u00E9t\u00E9"));
    EXPECT_EQ(canonicallyComposed("2024-01-05_10-03-front.mp4"), "2024-01-05_10-03-front.mp4");
    EXPECT_EQ(canonicallyComposed(QString()), QString());
}

TEST(PlainStringOrderTest, SortIsStableForEqualComposedForms)
{
    const QString decomposed = QStringLiteral("e\u0301");
    const QString precomposed = QStringLiteral("\u00E9");
    // Upper case sorts before lower case. The decomposed and precomposed e-acute compare equal, so
    // they keep their input order, decomposed first.
    EXPECT_EQ(sortedPlain({"front", decomposed, "Rear", precomposed, "back", "Front"}),
              QStringList({"Front", "Rear", "back", "front", decomposed, precomposed}));
    // Equal composed forms keep their input order, which here puts the precomposed form first.
    EXPECT_EQ(sortedPlain({precomposed, decomposed}), QStringList({precomposed, decomposed}));
    EXPECT_TRUE(sortedPlain({}).isEmpty());
}

TEST(PlainStringOrderTest, FileNameOrderIgnoresFolders)
{
    // The folders sort the other way round from the names, so only comparing by file name gives
    // earlier before later.
    const QString later = "/a/2024-01-05_10-12-00-front.mp4";
    const QString earlier = "/z/2024-01-05_10-03-00-front.mp4";
    EXPECT_TRUE(fileNameOrder(earlier, later));
    EXPECT_FALSE(fileNameOrder(later, earlier));
    EXPECT_EQ(sortedByFileName({later, earlier}), QStringList({earlier, later}));

    // Equal names keep their order, whatever their folders; names compare composed.
    const QString one = "/b/2024-01-05_10-03-00-back.mp4";
    const QString two = "/a/2024-01-05_10-03-00-back.mp4";
    EXPECT_FALSE(fileNameOrder(one, two));
    EXPECT_FALSE(fileNameOrder(two, one));
    // one and two have equal names, so they stay in input order even though "/a" would sort before
    // "/b".
    EXPECT_EQ(sortedByFileName({one, later, two}), QStringList({one, two, later}));
    // U+00E9 is above 'f', so f.mp4 comes first. The two e-acute names compose to the same text
    // and keep their input order.
    EXPECT_EQ(
        sortedByFileName({QStringLiteral("/x/\u00E9.mp4"), QStringLiteral("/y/e\u0301.mp4"), "/z/f.mp4"}),
        QStringList({"/z/f.mp4", QStringLiteral("/x/\u00E9.mp4"), QStringLiteral("/y/e\u0301.mp4")}));
}

} // namespace plain_string_order_test
