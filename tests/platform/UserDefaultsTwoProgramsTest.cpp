// Two programs on one settings file: each holds the whole document, and a write of one must not
// wipe what the other wrote meanwhile. Two objects with writers of their own stand for the two
// processes; the file is real.

#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace user_defaults_two_programs_test
{

namespace
{

// Each store gets an OrderedFileWriter of its own, standing for a separate process.
std::unique_ptr<UserDefaults> program(const QString &path)
{
    return std::make_unique<UserDefaults>(path, std::make_shared<OrderedFileWriter>());
}

// Reads the file straight from disk and is empty when the file cannot be opened or parsed.
std::optional<Json> onDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return json::parse(file.readAll());
}

} // namespace

TEST(UserDefaultsTwoPrograms, KeysEachChangedBothSurviveAndTheLaterProgramSeesTheOthers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UserDefaults.json"));
    {
        // Seeds the file so both later stores load the same ClipEventTags.
        auto first = program(path);
        first->setValue(QStringLiteral("ClipEventTags"), Json::parse(R"({"/e/1": ["red"]})"));
        ASSERT_TRUE(first->sync());
    }
    auto one = program(path);
    auto two = program(path);
    QStringList keys;
    QObject::connect(two.get(), &UserDefaults::changed, [&](const QString &key) { keys << key; });

    // one writes first. two loaded before that write, so its sync must merge with the file instead
    // of overwriting it.
    one->setString(QStringLiteral("LibraryTab"), QStringLiteral("Recent"));
    one->setValue(QStringLiteral("ClipEventTags"), Json::parse(R"({"/e/1": ["red"], "/e/2": ["blue"]})"));
    ASSERT_TRUE(one->sync());
    two->setInteger(QStringLiteral("ThumbnailSize"), 3);
    two->setValue(QStringLiteral("ClipEventTags"), Json::parse(R"({"/e/1": ["red"], "/e/3": ["green"]})"));
    ASSERT_TRUE(two->sync());

    const auto file = onDisk(path);
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["LibraryTab"], "Recent");
    EXPECT_EQ((*file)["ThumbnailSize"], 3);
    // Each program added a different entry to the same dictionary, and the file keeps /e/1, /e/2
    // and /e/3, so nested objects are merged entry by entry.
    EXPECT_EQ((*file)["ClipEventTags"],
              Json::parse(R"({"/e/1": ["red"], "/e/2": ["blue"], "/e/3": ["green"]})"));
    EXPECT_EQ(two->string(QStringLiteral("LibraryTab")), QStringLiteral("Recent"));
    // After sync, two's memory matches the merged file and is no longer only its own edit.
    EXPECT_EQ(two->dictionary(QStringLiteral("ClipEventTags")), (*file)["ClipEventTags"]);
    // two's changed signal must report LibraryTab, a key it learned from the file during sync.
    EXPECT_TRUE(keys.contains(QStringLiteral("LibraryTab"))) << keys.join(',').toStdString();

    // The first program is behind the file now; its next change keeps the other's.
    one->setBool(QStringLiteral("ShowMap"), true);
    ASSERT_TRUE(one->sync());
    const auto after = onDisk(path);
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["ThumbnailSize"], 3);
    EXPECT_EQ((*after)["ShowMap"], true);
    // Changes to different keys, or to different entries of one dictionary, make no conflict copy.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.conflict-*")}, QDir::Files).isEmpty());
}

TEST(UserDefaultsTwoPrograms, OneValueChangedByBothKeepsTheOthersAndACopyOfOurs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UserDefaults.json"));
    auto one = program(path);
    auto two = program(path);
    QStringList kept;
    QObject::connect(two.get(), &UserDefaults::keptCopy,
                     [&](const QString &, const QString &reason) { kept << reason; });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // one stores 10 times round first, and two then writes the same key plus one. In round 1
        // the file keeps 10, and two's 11 goes to a conflict copy announced through keptCopy.
        one->setInteger(QStringLiteral("Volume"), 10 * round);
        ASSERT_TRUE(one->sync());
        two->setInteger(QStringLiteral("Volume"), 10 * round + 1);
        two->setString(QStringLiteral("LibraryTab"), QStringLiteral("tab %1").arg(round));
        ASSERT_TRUE(two->sync());

        const auto file = onDisk(path);
        ASSERT_TRUE(file);
        EXPECT_EQ((*file)["Volume"], 10 * round);
        EXPECT_EQ((*file)["LibraryTab"], QStringLiteral("tab %1").arg(round).toStdString());
        // two gives up its own value in memory and reads back the one the file kept.
        EXPECT_EQ(two->integer(QStringLiteral("Volume")), 10 * round);
        const QStringList copies =
            QDir(dir.path())
                .entryList({QStringLiteral("UserDefaults.json.conflict-*")}, QDir::Files, QDir::Name);
        // One more copy appears each round, so the count equals the round.
        ASSERT_EQ(copies.size(), round);
        ASSERT_EQ(kept.size(), round);
        const QString reason = kept.last();
        const QString copy = dir.filePath(copies.last());
        // The reason text names the copy's path.
        EXPECT_TRUE(reason.contains(copy)) << reason.toStdString();
        EXPECT_EQ((*onDisk(copy))["Volume"], 10 * round + 1);
        // The other program's next read sees the document it has to work with: no change lost.
        one = program(path);
    }
}

} // namespace user_defaults_two_programs_test
