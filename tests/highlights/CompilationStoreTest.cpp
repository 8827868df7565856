/*
 * Tests the reel store, which keeps compilations in memory and saves them to a JSON file at a path
 * under a temporary directory. Each test builds a fresh store on that path, mutates it through
 * clip and reel operations, and checks the in-memory result, the bytes on disk, or a second store
 * that rereads the file. The fixture helpers make clips with fresh ids and list clip in-points so
 * reorderings compare as short vectors. Later tests inject an ordered file writer with background
 * saving, then flush and pump the event loop before checking the file or the failure signal.
 */
#include "highlights/CompilationStore.h"
#include "highlights/CompilationFile.h"
#include "platform/OrderedFileWriter.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace compilation_store_test
{

namespace
{
// Each test gets its own QTemporaryDir, so files never carry over between tests.
class CompilationStoreTest : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    // Points into a subdirectory that does not yet exist, so the store must create it on the first
    // save.
    QString path() const { return dir.filePath(QStringLiteral("Vantorel Pro/compilations.json")); }
    QByteArray fileBytes() const
    {
        QFile file(path());
        // An empty array stands for a missing or unreadable file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Each call makes a new id, so two clips with the same range are still distinct entries.
    static CompilationClip clip(double in, double out, const QString &camera = QStringLiteral("Front"))
    {
        CompilationClip c;
        c.id = QUuid::createUuid();
        c.eventFolderPath = QStringLiteral("/events/a");
        c.cameraLabel = camera;
        c.inSeconds = in;
        c.outSeconds = out;
        return c;
    }
    static std::vector<double> ins(const Compilation &c)
    {
        std::vector<double> result;
        for (const auto &clip : c.clips)
            result.push_back(clip.inSeconds);
        return result;
    }
};
} // namespace

TEST_F(CompilationStoreTest, CreatesNewestFirstAndSavesEveryChange)
{
    {
        CompilationStore store(path());
        int changed = 0;
        QObject::connect(&store, &CompilationStore::compilationsChanged, [&changed] { ++changed; });
        store.createCompilation(QStringLiteral("A"));
        const Compilation b = store.createCompilation(QStringLiteral("B"));
        // One change signal for each creation.
        EXPECT_EQ(changed, 2);
        // The newest reel comes first.
        EXPECT_EQ(store.compilations()[0].name, QStringLiteral("B"));
        EXPECT_EQ(b.introTransition, ClipTransition::cut);
        EXPECT_EQ(b.outroDuration, 0.5);
        // A whitespace-only name is stored as given, not trimmed or rejected.
        store.rename(b.id, QStringLiteral("  "));
        store.toggleTag(EventTag::red, b.id);
        store.setNotes(QStringLiteral("note"), b.id);
    }
    CompilationStore reread(path());
    ASSERT_EQ(reread.compilations().size(), 2u);
    EXPECT_EQ(reread.compilations()[0].name, QStringLiteral("  "));
    EXPECT_TRUE(reread.compilations()[0].tags.contains(EventTag::red));
    EXPECT_EQ(reread.compilations()[0].notes, QStringLiteral("note"));
    EXPECT_EQ(reread.compilations()[1].name, QStringLiteral("A"));
}

TEST_F(CompilationStoreTest, ClipOperations)
{
    CompilationStore store(path());
    const QUuid reel = store.createCompilation(QStringLiteral("R")).id;
    const QUuid other = store.createCompilation(QStringLiteral("O")).id;
    CompilationClip twice = clip(1, 2);
    store.addClip(twice, reel);
    // Adding the same clip object twice yields two entries.
    store.addClip(twice, reel);
    // Added again, the clip joins under a fresh id: ids stay unique within the reel.
    ASSERT_EQ(store.compilation(reel)->clips.size(), 2u);
    const QUuid second = store.compilation(reel)->clips[1].id;
    EXPECT_NE(second, twice.id);
    twice.outSeconds = 5;
    // updateClip finds its target by id, so only the first entry, which kept twice.id, gets the
    // new out point.
    store.updateClip(twice, reel);
    EXPECT_EQ(store.compilation(reel)->clips[0].outSeconds, 5);
    EXPECT_EQ(store.compilation(reel)->clips[1].outSeconds, 2);
    store.removeClip(twice.id, reel);
    ASSERT_EQ(store.compilation(reel)->clips.size(), 1u);
    EXPECT_EQ(store.compilation(reel)->clips[0].id, second);
    store.removeClip(second, reel);
    EXPECT_TRUE(store.compilation(reel)->clips.empty());

    // Range test and sending.
    CompilationClip stored = clip(10.005, 19.996);
    stored.transition = ClipTransition::crossDissolve;
    stored.transitionDuration = 1.2;
    store.addClip(clip(0, 1), reel);
    store.addClip(stored, reel);
    // The stored 10.005..19.996 counts as containing 10..20, but moving the in point by 0.02 does
    // not, and neither does a different camera or an unknown reel.
    EXPECT_TRUE(store.containsClip(clip(10, 20), reel));
    EXPECT_FALSE(store.containsClip(clip(10.02, 20), reel));
    EXPECT_FALSE(store.containsClip(clip(10, 20, QStringLiteral("Rear")), reel));
    EXPECT_FALSE(store.containsClip(clip(10, 20), QUuid::createUuid()));
    CompilationClip sent = clip(10, 20);
    sent.burnHUD = true;
    // sendClip replaces the matching entry: it takes sent's id and burnHUD but keeps the stored
    // transition and its duration.
    store.sendClip(sent, reel);
    const auto &clips = store.compilation(reel)->clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[1].id, sent.id);
    EXPECT_TRUE(clips[1].burnHUD);
    EXPECT_EQ(clips[1].transition, ClipTransition::crossDissolve);
    EXPECT_EQ(clips[1].transitionDuration, 1.2);

    // Copy keeps the id; update names its reel.
    store.copyClip(sent.id, reel, other);
    ASSERT_EQ(store.compilation(other)->clips.size(), 1u);
    CompilationClip changed = store.compilation(other)->clips[0];
    changed.eventName = QStringLiteral("changed");
    store.updateClip(changed, other);
    EXPECT_TRUE(store.compilation(reel)->clips[1].eventName.isEmpty());
    // Moving into the same reel puts it at the end.
    store.moveClip(clips[0].id, reel, reel);
    EXPECT_EQ(store.compilation(reel)->clips[1].inSeconds, 0);
}

TEST_F(CompilationStoreTest, MoveClipsLikeDraggedRowsAndIgnoresOffsetsOutside)
{
    const struct {
        QSet<int> sources;
        int destination;
        std::vector<double> expected;
    } cases[] = {
        {{0}, 3, {1, 2, 0}}, {{2}, 0, {2, 0, 1}},     {{0, 2}, 1, {0, 2, 1}}, {{1}, 1, {0, 1, 2}},
        {{7}, 0, {0, 1, 2}}, {{-1, 2}, 0, {2, 0, 1}}, {{0}, 4, {0, 1, 2}},    {{0}, -1, {0, 1, 2}},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A separate file for each case keeps cases from reading each other's reels.
        CompilationStore store(dir.filePath(QStringLiteral("move%1.json").arg(n++)));
        const QUuid reel = store.createCompilation(QStringLiteral("R")).id;
        for (double in : {0.0, 1.0, 2.0})
            store.addClip(clip(in, in + 1), reel);
        store.moveClips(reel, c.sources, c.destination);
        EXPECT_EQ(ins(*store.compilation(reel)), c.expected) << c.destination;
    }
}

TEST_F(CompilationStoreTest, UnknownReelsChangeNothingExceptDelete)
{
    CompilationStore store(path());
    store.createCompilation(QStringLiteral("R"));
    const QByteArray before = fileBytes();
    // With the file removed, any save would recreate it, which the next checks use to detect
    // writes.
    QFile::remove(path());
    const QUuid nobody = QUuid::createUuid();
    store.rename(nobody, QStringLiteral("x"));
    store.addClip(clip(0, 1), nobody);
    store.toggleTag(EventTag::red, nobody);
    store.setNotes(QStringLiteral("x"), nobody);
    // None of these calls on an unknown id wrote the file.
    EXPECT_FALSE(QFile::exists(path()));
    // Deleting an unknown id still saves, writing the same bytes as before.
    store.deleteCompilation(nobody);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(CompilationStoreTest, NonFiniteNumbersAreRefusedAtTheBoundary)
{
    CompilationStore store(path());
    const QUuid reel = store.createCompilation(QStringLiteral("R")).id;
    CompilationClip bad = clip(0, std::numeric_limits<double>::infinity());
    // Each call is refused with false, and nothing is stored.
    EXPECT_FALSE(store.addClip(bad, reel));
    EXPECT_FALSE(store.sendClip(bad, reel));
    Compilation changed = *store.compilation(reel);
    changed.introDuration = std::nan("");
    EXPECT_FALSE(store.update(changed));
    EXPECT_TRUE(store.compilation(reel)->clips.empty());
    // Later changes still reach the file.
    store.rename(reel, QStringLiteral("still saved"));
    // A refused change does not stop later saves.
    EXPECT_TRUE(fileBytes().contains("still saved"));
}

TEST_F(CompilationStoreTest, AnUnreadableFileIsMovedAsideBeforeTheFirstSave)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The JSON parses, but its entry cannot be read as a reel.
    file.write(R"([{"id":"broken"}])");
    file.close();
    CompilationStore store(path());
    EXPECT_TRUE(store.compilations().empty());
    // Loading starts empty and reports the failure instead of throwing.
    EXPECT_TRUE(store.loadFailed());
    store.createCompilation(QStringLiteral("new"));
    // The first save first renames the unreadable file to a name with the unreadable- prefix and a
    // suffix, then writes the new content.
    const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                  .entryList({QStringLiteral("compilations.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(R"([{"id":"broken"}])"));
    EXPECT_TRUE(fileBytes().contains("new"));
}

// A background save of the reel file that fails is told once with the reason; the reels stay in
// memory and the next save writes them all.
TEST_F(CompilationStoreTest, AFailedBackgroundSaveIsToldOnceAndLandsLater)
{
    // Atomic because the writer lambda may run on the background saving thread while the test
    // flips it.
    std::atomic<bool> failing{true};
    auto writer = std::make_shared<OrderedFileWriter>([&](const QString &p, const QByteArray &bytes) {
        if (failing) {
            // The writer reports its reason through setFailureReason before returning false; the
            // store passes it on in writeFailed.
            OrderedFileWriter::setFailureReason("Read-only file system");
            return false;
        }
        return OrderedFileWriter::writeAtomically(p, bytes);
    });
    CompilationStore store(path(), writer, CompilationStore::Saving::background);
    QStringList told;
    QObject::connect(&store, &CompilationStore::writeFailed,
                     [&](const QString &p, const QString &reason) { told << p + " | " + reason; });
    // flush waits for queued saves, and processEvents delivers any writeFailed signal queued from
    // the background thread.
    auto settle = [&] {
        store.flush();
        QCoreApplication::processEvents();
    };
    const Compilation trip = store.createCompilation("Trip");
    settle();
    store.rename(trip.id, "Trip 2");
    settle();
    // Two failed saves produce only one writeFailed signal.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], path() + " | Read-only file system");
    EXPECT_EQ(store.compilations().front().name, "Trip 2");

    failing = false;
    // Once writes succeed, the next save contains every reel held in memory, including the rename
    // that failed to save.
    store.createCompilation("Coast");
    settle();
    EXPECT_TRUE(fileBytes().contains("Trip 2"));
    EXPECT_TRUE(fileBytes().contains("Coast"));
    // The successful save adds no further failure notice.
    EXPECT_EQ(told.size(), 1);
}

} // namespace compilation_store_test
