// The compare before a store's write, driven step by step through a real writer on a real file:
// a save that an earlier write of its burst already merged is not merged again, and another
// program's change is taken in once.

#include "platform/FileMergeGuard.h"
#include "platform/OrderedFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace file_merge_guard_test
{

namespace
{

std::optional<Json> parseDocument(const QByteArray &bytes)
{
    return json::parse(bytes);
}

std::optional<QByteArray> encodeDocument(const Json &document)
{
    return json::dump(document);
}

void writeFile(const QString &path, const char *text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

std::optional<Json> readDocument(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()) : std::nullopt;
}

// A store's write of `mine` through a writer of its own, the guard's compare before the replace.
bool writeGuarded(const QString &path, FileMergeGuard<Json> &guard, const std::shared_ptr<const Json> &mine)
{
    OrderedFileWriter writer;
    OrderedFileWriter::Job job;
    job.path = path;
    job.bytes = json::dump(*mine);
    job.prepare = [&guard, mine] { return guard.reconcile(mine); };
    job.done = [&guard](bool ok) { guard.written(ok); };
    return writer.writeNow(std::move(job));
}

} // namespace

// Two saves in a burst: the first write takes both (the second came before its compare), merges
// them with another program's change and keeps this program's version in one copy. Another
// program writes again before the second write: that write takes the file as it is, with no
// second copy of a conflict already told.
TEST(FileMergeGuard, ASaveMergedByAnEarlierWriteOfItsBurstIsNotMergedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UserDefaults.json"));
    writeFile(path, "{}");
    FileMergeGuard<Json> guard(path, path + QStringLiteral(".conflict-"),
                               filemerge::jsonStrategy(1 << 20, parseDocument, encodeDocument));
    auto write = [&](const std::shared_ptr<const Json> &mine) { return writeGuarded(path, guard, mine); };
    guard.noteRead(Json::object());
    const auto first = std::make_shared<const Json>(Json::parse(R"({"Volume": 3})"));
    const auto second = std::make_shared<const Json>(Json::parse(R"({"Volume": 3, "ShowMap": true})"));
    guard.noteSave(first);
    guard.noteSave(second);
    writeFile(path, R"({"Volume": 2})"); // another program

    auto onDisk = [&] { return readDocument(path); };
    ASSERT_TRUE(write(first));
    EXPECT_EQ(onDisk(), Json::parse(R"({"Volume": 2, "ShowMap": true})"));
    const QStringList afterFirst = QDir(dir.path()).entryList({QStringLiteral("*.conflict-*")}, QDir::Files);
    ASSERT_EQ(afterFirst.size(), 1);

    writeFile(path, R"({"Volume": 2, "ShowMap": true, "LibraryTab": "Recent"})"); // and again
    ASSERT_TRUE(write(second));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.conflict-*")}, QDir::Files), afterFirst);
    EXPECT_EQ(onDisk(), Json::parse(R"({"Volume": 2, "ShowMap": true, "LibraryTab": "Recent"})"));

    // The store takes the file's document as its own, told once of the one conflict.
    const FileMergeGuard<Json>::Outcome outcome =
        guard.takeOutcome([&] { return std::make_shared<const Json>(*second); });
    ASSERT_TRUE(outcome.next);
    EXPECT_EQ(*outcome.next, Json::parse(R"({"Volume": 2, "ShowMap": true, "LibraryTab": "Recent"})"));
    EXPECT_EQ(outcome.keptCopies.size(), 1);
}

// Another program's change comes in with a write of this program's; taking it in, the store
// first saves what it still holds back (over its record from before the merge). That save's write
// brings in nothing new: the store is told once, whether the write ran after the take ended or
// while the store was still saving its held-back change.
TEST(FileMergeGuard, AHeldBackSaveTakenInWithAMergeIsNotMergedAgain)
{
    for (const bool writtenDuringTheTake : {false, true}) {
        SCOPED_TRACE(writtenDuringTheTake ? "written during the take" : "written after the take");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("UserDefaults.json"));
        writeFile(path, "{}");
        FileMergeGuard<Json> guard(path, path + QStringLiteral(".conflict-"),
                                   filemerge::jsonStrategy(1 << 20, parseDocument, encodeDocument));
        auto write = [&](const std::shared_ptr<const Json> &mine) { return writeGuarded(path, guard, mine); };
        auto onDisk = [&] { return readDocument(path); };
        // The store's record, as the store holds it.
        auto store = std::make_shared<const Json>(Json::object());
        auto current = [&] { return store; };
        guard.noteRead(*store);
        store = std::make_shared<const Json>(Json::parse(R"({"Volume": 3})"));
        guard.noteSave(store);
        writeFile(path, R"({"ShowMap": true})"); // another program
        ASSERT_TRUE(write(store));

        int heldBackSaves = 0;
        std::shared_ptr<const Json> heldBack;
        FileMergeGuard<Json>::Outcome outcome = guard.takeOutcome(current, [&] {
            ++heldBackSaves;
            heldBack = std::make_shared<const Json>(Json::parse(R"({"Volume": 3, "LibraryTab": "Recent"})"));
            store = heldBack;
            guard.noteSave(heldBack);
            if (writtenDuringTheTake) {
                ASSERT_TRUE(write(heldBack));
            }
        });
        const Json merged = Json::parse(R"({"Volume": 3, "ShowMap": true, "LibraryTab": "Recent"})");
        EXPECT_EQ(heldBackSaves, 1);
        ASSERT_TRUE(outcome.next);
        EXPECT_EQ(*outcome.next, merged);
        store = outcome.next;
        if (!writtenDuringTheTake) {
            ASSERT_TRUE(write(heldBack));
        }
        EXPECT_EQ(onDisk(), merged);

        outcome = guard.takeOutcome(current, [&] { ++heldBackSaves; });
        EXPECT_FALSE(outcome.next);
        EXPECT_EQ(heldBackSaves, 1);
        EXPECT_TRUE(outcome.keptCopies.empty());
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.conflict-*")}, QDir::Files).isEmpty());
    }
}

// A write of this program's takes in another program's In point; meanwhile the store set an In
// point of its own, saved or still held back. Neither In point may be lost: the store's next write
// keeps the other program's in the file and this program's in a copy, and the store is told once.
TEST(FileMergeGuard, AValueBothChangedSinceAMergeIsKeptInACopy)
{
    for (const bool savedBeforeTheTake : {false, true}) {
        SCOPED_TRACE(savedBeforeTheTake ? "saved before the take" : "held back");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record.json"));
        writeFile(path, R"({"note": "n"})");
        FileMergeGuard<Json> guard(path, path + QStringLiteral(".conflict-"),
                                   filemerge::jsonStrategy(1 << 20, parseDocument, encodeDocument));
        auto write = [&](const std::shared_ptr<const Json> &mine) { return writeGuarded(path, guard, mine); };
        auto onDisk = [&] { return readDocument(path); };
        auto store = std::make_shared<const Json>(Json::parse(R"({"note": "n"})"));
        auto current = [&] { return store; };
        guard.noteRead(*store);
        store = std::make_shared<const Json>(Json::parse(R"({"note": "n", "position": 4})"));
        guard.noteSave(store);
        writeFile(path, R"({"note": "n", "inPoint": 1.8})"); // another program
        ASSERT_TRUE(write(store));
        ASSERT_EQ(onDisk(), Json::parse(R"({"note": "n", "position": 4, "inPoint": 1.8})"));

        // The user sets an In point before the store takes that write in.
        const auto mine = std::make_shared<const Json>(Json::parse(R"({"note": "n", "position": 4, "inPoint": 1.2})"));
        bool saved = false;
        auto save = [&] {
            store = mine;
            guard.noteSave(mine);
            saved = true;
        };
        if (savedBeforeTheTake)
            save();
        else
            store = mine; // the store holds it; its save waits for the burst to end
        FileMergeGuard<Json>::Outcome outcome = guard.takeOutcome(current, save);
        EXPECT_FALSE(outcome.next) << "the store's In point is not replaced in silence";
        EXPECT_TRUE(outcome.keptCopies.empty());
        if (!saved)
            save();
        ASSERT_TRUE(write(mine));

        const Json merged = Json::parse(R"({"note": "n", "position": 4, "inPoint": 1.8})");
        EXPECT_EQ(onDisk(), merged);
        const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("*.conflict-*")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        QFile copy(dir.filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(json::parse(copy.readAll()), *mine);

        outcome = guard.takeOutcome(current, [] {});
        ASSERT_TRUE(outcome.next);
        EXPECT_EQ(*outcome.next, merged);
        EXPECT_EQ(outcome.keptCopies.size(), 1u);
    }
}

} // namespace file_merge_guard_test
