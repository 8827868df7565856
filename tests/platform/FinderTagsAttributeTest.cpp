/*
 * Tests FinderTagsAttribute's property-list codec, and its reading and writing through an
 * in-memory ExtendedAttributes. encode produces a binary plist that starts with bplist00, and it
 * refuses strings that contain NUL. decode accepts binary or XML plists, but only an array of
 * strings. read tells a definite absence of tags (ENODATA, a malformed value or an empty value,
 * each giving an empty list) apart from an unknown state (any other errno or an empty path, giving
 * nullopt). writeNames mirrors the names as a comma-separated attribute and removes that attribute
 * when the list is empty.
 */
#include "platform/FinderTagsAttribute.h"

#include <QMap>
#include <gtest/gtest.h>

#include <cerrno>

namespace finder_tags_attribute_test
{

namespace
{

// Attributes kept in memory; `failure` makes every call fail with that errno.
class MemoryAttributes : public ExtendedAttributes
{
  public:
    // When non-zero, this errno is returned by every call instead of the stored values, which
    // simulates unsupported or failing attribute storage.
    int failure = 0;
    QMap<QByteArray, QByteArray> values;

    Value get(const QString &, const QByteArray &name) const override
    {
        if (failure)
            return {{}, failure};
        // An absent name reports ENODATA, and read takes that to mean the file has no tags.
        if (!values.contains(name))
            return {{}, ENODATA};
        return {values.value(name), 0};
    }
    int set(const QString &, const QByteArray &name, const QByteArray &value) override
    {
        if (failure)
            return failure;
        values.insert(name, value);
        return 0;
    }
    int remove(const QString &, const QByteArray &name) override
    {
        if (failure)
            return failure;
        // Removing an absent name also gives ENODATA, and writeNames with an empty list must
        // accept that, as the last test checks.
        return values.remove(name) ? 0 : ENODATA;
    }
};

} // namespace

TEST(FinderTagsAttributeTest, EncodesBinaryPropertyListAndDecodesIt)
{
    // Each entry is a name, optionally followed by a line feed and more text; the non-ASCII entry
    // checks that the round trip keeps the characters intact.
    const QStringList entries = {"Work", "Red\n6", "Gr\u00fcn \u2603\n2"};
    const auto bytes = FinderTagsAttribute::encode(entries);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("bplist00"));
    EXPECT_EQ(FinderTagsAttribute::decode(*bytes), entries);
    EXPECT_EQ(FinderTagsAttribute::decode(*FinderTagsAttribute::encode({})), QStringList());
    EXPECT_FALSE(FinderTagsAttribute::encode({QString("a") + QChar(0) + "b"}).has_value());
}

TEST(FinderTagsAttributeTest, DecodesXmlPropertyLists)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><array><string>Blue
4</string><string>Work</string></array></plist>)";
    EXPECT_EQ(FinderTagsAttribute::decode(xml), QStringList({"Blue\n4", "Work"}));
}

TEST(FinderTagsAttributeTest, RejectsValuesThatAreNotArraysOfStrings)
{
    const QByteArray notArray = R"(<plist version="1.0"><dict><key>a</key><string>b</string></dict></plist>)";
    const QByteArray mixed =
        R"(<plist version="1.0"><array><string>Red</string><integer>6</integer></array></plist>)";
    EXPECT_FALSE(FinderTagsAttribute::decode(notArray).has_value());
    EXPECT_FALSE(FinderTagsAttribute::decode(mixed).has_value());
    EXPECT_FALSE(FinderTagsAttribute::decode("garbage").has_value());
    // A valid binary header followed by a few bad bytes must be rejected as a whole.
    EXPECT_FALSE(FinderTagsAttribute::decode(QByteArray("bplist00\xff\xff\xff", 11)).has_value());
    EXPECT_FALSE(FinderTagsAttribute::decode({}).has_value());
}

TEST(FinderTagsAttributeTest, ReadTellsAbsentFromUnknown)
{
    MemoryAttributes attributes;
    const FinderTagsAttribute tags(attributes);
    EXPECT_EQ(tags.read("/f"), QStringList()); // ENODATA: definitely no tags

    attributes.values[FinderTagsAttribute::tagsAttribute] = *FinderTagsAttribute::encode({"Red\n6"});
    EXPECT_EQ(tags.read("/f"), QStringList({"Red\n6"}));

    attributes.values[FinderTagsAttribute::tagsAttribute] = "not a plist";
    EXPECT_EQ(tags.read("/f"), QStringList()); // malformed: empty, replaced by the next write

    attributes.values[FinderTagsAttribute::tagsAttribute] = QByteArray();
    EXPECT_EQ(tags.read("/f"), QStringList());

    // Any errno other than ENODATA means the tags cannot be known, so read returns nullopt rather
    // than an empty list.
    for (int error : {ENOTSUP, EACCES, ENOENT, EIO, E2BIG}) {
        SCOPED_TRACE(error);
        attributes.failure = error;
        EXPECT_EQ(tags.read("/f"), std::nullopt);
    }
    EXPECT_EQ(tags.read(QString()), std::nullopt);
}

TEST(FinderTagsAttributeTest, NamesMirrorIsCommaSeparatedNamesBeforeTheLineFeed)
{
    MemoryAttributes attributes;
    const FinderTagsAttribute tags(attributes);
    // Only the text before the first line feed of each entry is kept, so "Blue\n4\nextra"
    // contributes just Blue.
    EXPECT_EQ(tags.writeNames("/f", {"Work", "Red\n6", "Blue\n4\nextra"}), 0);
    EXPECT_EQ(attributes.values.value(FinderTagsAttribute::namesAttribute), "Work,Red,Blue");
    EXPECT_EQ(tags.writeNames("/f", {}), 0);
    EXPECT_FALSE(attributes.values.contains(FinderTagsAttribute::namesAttribute));
    EXPECT_EQ(tags.writeNames("/f", {}), 0); // nothing left to remove is fine
}

} // namespace finder_tags_attribute_test
