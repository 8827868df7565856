/*
 * Tests reading and writing Finder tags on event folders through extended attributes.
 * writeFinderTags stores the entries as a binary property list in the tags attribute and their
 * bare names in a names attribute. readFinderTags and finderColorTags read them back, and
 * finderColorTag maps one entry to a colour by its label number, then its name, then the favourite
 * names. Disk tests skip where the temporary folder's file system lacks user attributes;
 * FailingAttributes answers every call with one error code.
 */
#include "library/FinderTags.h"

#include "platform/FinderTagsAttribute.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/xattr.h>

namespace finder_tags_test
{

namespace
{

QByteArray rawAttribute(const QString &path, const QByteArray &name)
{
    char buffer[65536];
    // getxattr gives the size or -1, so a failure, a missing attribute or a value over 64 KiB all
    // read as empty.
    const ssize_t n =
        ::getxattr(QFile::encodeName(path).constData(), name.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

bool hasAttribute(const QString &path, const QByteArray &name)
{
    // A null buffer with size 0 asks only for the size, so this tests presence without reading.
    return ::getxattr(QFile::encodeName(path).constData(), name.constData(), nullptr, 0) >= 0;
}

class FinderTagsOnDisk : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath("2024-03-01_10-15-00");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray probe = QFile::encodeName(folder);
        // A throwaway attribute is set and removed first, so file systems without user attributes
        // skip these tests rather than fail them.
        if (::setxattr(probe.constData(), "user.vp-probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder's file system has no user attributes";
        ::removexattr(probe.constData(), "user.vp-probe");
    }

    QTemporaryDir tmp;
    QString folder;
};

class FailingAttributes : public ExtendedAttributes
{
  public:
    explicit FailingAttributes(int error) : m_error(error) {}
    Value get(const QString &, const QByteArray &) const override { return {{}, m_error}; }
    int set(const QString &, const QByteArray &, const QByteArray &) override { return m_error; }
    int remove(const QString &, const QByteArray &) override { return m_error; }

  private:
    int m_error;
};

} // namespace

// Entries are stored as given, label suffixes included, while the names attribute gets only each
// part before the line feed, joined by commas. Work has no colour, so three colours remain.
TEST_F(FinderTagsOnDisk, WritesExactEntriesAsBinaryPlistAndMirrorsNames)
{
    const QStringList entries = {"Work", "Green\n2", "Blue\n4", "Red\n6"};
    EXPECT_TRUE(writeFinderTags(entries, folder));
    const QByteArray stored = rawAttribute(folder, FinderTagsAttribute::tagsAttribute);
    EXPECT_TRUE(stored.startsWith("bplist00"));
    EXPECT_EQ(FinderTagsAttribute::decode(stored), entries);
    EXPECT_EQ(rawAttribute(folder, FinderTagsAttribute::namesAttribute), "Work,Green,Blue,Red");
    EXPECT_EQ(readFinderTags(folder), entries);
    EXPECT_EQ(finderColorTags(folder), (QSet<EventTag>{EventTag::green, EventTag::blue, EventTag::red}));
}

// Clearing removes both attributes; a second clear, with nothing left, still succeeds.
TEST_F(FinderTagsOnDisk, ClearingRemovesBothAttributes)
{
    writeFinderTags({"Red\n6"}, folder);
    ASSERT_TRUE(hasAttribute(folder, FinderTagsAttribute::tagsAttribute));
    EXPECT_TRUE(writeFinderTags({}, folder));
    EXPECT_FALSE(hasAttribute(folder, FinderTagsAttribute::tagsAttribute));
    EXPECT_FALSE(hasAttribute(folder, FinderTagsAttribute::namesAttribute));
    EXPECT_EQ(readFinderTags(folder), QStringList());
    EXPECT_EQ(finderColorTags(folder), QSet<EventTag>());
    EXPECT_TRUE(writeFinderTags({}, folder)); // nothing left to remove is done too
}

// The entries resolve as follows. "  red\t" resolves by its trimmed name, and "Rot\n6" and
// "Important\n4" by their labels. "Orange\n9" has a label with no colour and falls back to its
// name, and "GRAY\nx" matches its name without case. The two reds collapse into one.
TEST_F(FinderTagsOnDisk, ReadsTagsWrittenByOthersByLabelAndByName)
{
    const QStringList entries = {"  red\t", "Rot\n6", "Important\n4", "Orange\n9", "GRAY\nx", "Work"};
    const QByteArray bytes = *FinderTagsAttribute::encode(entries);
    ASSERT_EQ(::setxattr(QFile::encodeName(folder).constData(),
                         FinderTagsAttribute::tagsAttribute.constData(), bytes.constData(), bytes.size(), 0),
              0);
    EXPECT_EQ(finderColorTags(folder),
              (QSet<EventTag>{EventTag::red, EventTag::blue, EventTag::orange, EventTag::gray}));
}

// Neither a link nor a regular file is written, and nothing reaches the link's target. Clearing
// through the link is refused as well and leaves the target's tags in place.
TEST_F(FinderTagsOnDisk, RefusesToWriteThroughSymbolicLinksOrToFiles)
{
    const QString link = tmp.filePath("link");
    const QString file = tmp.filePath("file.mp4");
    ASSERT_TRUE(QFile::link(folder, link));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    EXPECT_FALSE(writeFinderTags({"Red\n6"}, link));
    EXPECT_FALSE(writeFinderTags({"Red\n6"}, file));
    EXPECT_FALSE(hasAttribute(folder, FinderTagsAttribute::tagsAttribute));
    EXPECT_FALSE(hasAttribute(folder, FinderTagsAttribute::namesAttribute));
    EXPECT_FALSE(hasAttribute(file, FinderTagsAttribute::tagsAttribute));

    writeFinderTags({"Blue\n4"}, folder);
    EXPECT_FALSE(writeFinderTags({}, link)); // clearing through the link is refused too
    EXPECT_TRUE(hasAttribute(folder, FinderTagsAttribute::tagsAttribute));
}

TEST_F(FinderTagsOnDisk, MissingFolderIsUnknown)
{
    // A missing folder gives nullopt, unknown, rather than an empty list.
    EXPECT_EQ(readFinderTags(tmp.filePath("gone")), std::nullopt);
    EXPECT_EQ(finderColorTags(tmp.filePath("gone")), std::nullopt);
}

TEST(FinderTagsTest, FileSystemWithoutUserAttributesIsUnknown)
{
    // ENOTSUP and EACCES both read as unknown, and both make writing and clearing fail.
    for (int error : {ENOTSUP, EACCES}) {
        SCOPED_TRACE(error);
        FailingAttributes attributes(error);
        EXPECT_EQ(readFinderTags("/media/x/E", attributes), std::nullopt);
        EXPECT_EQ(finderColorTags("/media/x/E", std::nullopt, attributes), std::nullopt);
        EXPECT_FALSE(writeFinderTags({"Red\n6"}, "/media/x/E", attributes));
        EXPECT_FALSE(writeFinderTags({}, "/media/x/E", attributes));
    }
}

TEST(FinderTagsTest, ColourOfAnEntry)
{
    // The label is the text after the first line feed up to the next, read as a decimal with an
    // optional "+". Labels with no colour, such as 0, 8, 9, negatives, spaced or overflowing
    // numbers, fall back to the name. The name is trimmed of Unicode blanks and compared without
    // case to English colour names: Gray matches, Grey does not. Favourite names apply only when
    // passed in.
    const QStringList favorites = {"", "Rouge", "Orangé", "Jaune", "Vert", "Bleu", "Violet", "Gris"};
    struct Case {
        QString entry;
        std::optional<EventTag> tag;
        bool withFavorites = false;
    } cases[] = {
        {"Red\n6", EventTag::red},
        {"Important\n6", EventTag::red}, // the label decides first
        {"Red", EventTag::red},
        {" red\t", EventTag::red},
        {"RED", EventTag::red},
        {"\u00a0Blue\u2003", EventTag::blue}, // other blanks trim too
        {"Green\n9", EventTag::green},        // no colour has 9: the name decides
        {"Green\n0", EventTag::green},
        {"Blue\nabc", EventTag::blue},
        {"Blue\n", EventTag::blue},
        {"Foo\n+4", EventTag::blue},
        {"Foo\n-1", std::nullopt},
        {"Foo\n 4", std::nullopt},     // spaces make it no number
        {"Foo\n4\n7", EventTag::blue}, // the label part ends at the second line feed
        {"Foo\n99999999999999999999", std::nullopt},
        {"Foo\n8", std::nullopt},
        {"Red\nline", EventTag::red},
        {"Work", std::nullopt},
        {"Re d", std::nullopt},
        {"\nRed", std::nullopt},
        {"Gray\n1", EventTag::gray},
        {"Grey", std::nullopt},
        {"bleu\n0", EventTag::blue, true}, // the favourite name matches without case
        {"Bleu", std::nullopt},            // no favourite names on this machine
        {"Nothing\n0", std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        const auto favs = c.withFavorites ? std::optional<QStringList>(favorites) : std::nullopt;
        EXPECT_EQ(finderColorTag(c.entry, favs), c.tag);
    }
    // Each of labels 1 to 7 gives a colour whose finderLabelNumber returns that same label.
    for (int label = 1; label <= 7; ++label) {
        const auto tag = finderColorTag("X\n" + QString::number(label));
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->finderLabelNumber(), label);
    }
    // Three spellings of red collapse into one set member, and Work adds nothing.
    EXPECT_EQ(finderColorTagsOfEntries({"Red", "Red\n6", "red", "Work"}), QSet<EventTag>{EventTag::red});
}

} // namespace finder_tags_test
