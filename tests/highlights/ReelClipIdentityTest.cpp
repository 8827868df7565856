#include "highlights/CompilationFile.h"
#include "highlights/CompilationStore.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace reel_clip_identity_test
{

namespace
{
CompilationClip identityClip(double in, const QString &folder = QStringLiteral("/events/a"))
{
    CompilationClip c;
    c.id = QUuid::createUuid();
    c.eventFolderPath = folder;
    c.cameraLabel = QStringLiteral("Front");
    c.inSeconds = in;
    c.outSeconds = in + 2;
    return c;
}

bool idsUnique(const Compilation &reel)
{
    QSet<QUuid> ids;
    for (const CompilationClip &clip : reel.clips)
        ids.insert(clip.id);
    return ids.size() == static_cast<qsizetype>(reel.clips.size());
}

QByteArray identityFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// A clip copied or moved into a reel that already holds its id (a copy made earlier, changed
// there and copied back) gets a fresh id, so operations addressed by id reach one clip only.
TEST(ReelClipIdentity, CopyAndMoveIntoAReelHoldingTheIdGiveAFreshId)
{
    for (const bool move : {false, true}) {
        QTemporaryDir dir;
        CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
        const Compilation a = store.createCompilation(QStringLiteral("A"));
        const Compilation b = store.createCompilation(QStringLiteral("B"));
        const CompilationClip clip = identityClip(1);
        store.addClip(clip, a.id);
        store.copyClip(clip.id, a.id, b.id);
        // Re-cut in B (another range), then sent back to A.
        CompilationClip recut = store.compilation(b.id)->clips.front();
        recut.inSeconds = 10;
        recut.outSeconds = 14;
        store.updateClip(recut, b.id);
        if (move)
            store.moveClip(clip.id, b.id, a.id);
        else
            store.copyClip(clip.id, b.id, a.id);
        const Compilation &target = *store.compilation(a.id);
        ASSERT_EQ(target.clips.size(), 2u) << (move ? "move" : "copy");
        EXPECT_TRUE(idsUnique(target)) << (move ? "move" : "copy");
        EXPECT_EQ(target.clips[0].id, clip.id);
        EXPECT_DOUBLE_EQ(target.clips[1].inSeconds, 10);
        // Removing the first leaves the second.
        store.removeClip(clip.id, a.id);
        EXPECT_EQ(store.compilation(a.id)->clips.size(), 1u);
    }
    // Into a reel without that id, the id is kept.
    QTemporaryDir dir;
    CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
    const Compilation a = store.createCompilation(QStringLiteral("A"));
    const Compilation b = store.createCompilation(QStringLiteral("B"));
    const CompilationClip clip = identityClip(1);
    store.addClip(clip, a.id);
    store.copyClip(clip.id, a.id, b.id);
    EXPECT_EQ(store.compilation(b.id)->clips.front().id, clip.id);
}

// No operation can give a reel two clips of one id: adding or sending a clip whose id the reel
// holds, and updating a reel whole with a repeated id, each leave the ids unique (and the file
// read back says the same).
TEST(ReelClipIdentity, NoOperationStoresARepeatedId)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compilations.json"));
    CompilationStore store(path);
    const Compilation reel = store.createCompilation(QStringLiteral("A"));
    const CompilationClip first = identityClip(1);
    struct Step {
        const char *name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"addClip twice",
         [&] {
             store.addClip(first, reel.id);
             store.addClip(first, reel.id);
         }},
        {"sendClip of another range under a held id",
         [&] {
             CompilationClip other = first;
             other.inSeconds = 20;
             other.outSeconds = 22;
             store.sendClip(other, reel.id);
         }},
        {"sendClip replacing a clip with an id another clip holds",
         [&] {
             CompilationClip replacing = store.compilation(reel.id)->clips[2];
             replacing.id = first.id;
             replacing.burnMap = !replacing.burnMap;
             store.sendClip(replacing, reel.id);
         }},
        {"update with a repeated id",
         [&] {
             Compilation whole = *store.compilation(reel.id);
             whole.clips.push_back(whole.clips.front());
             store.update(whole);
         }},
    };
    size_t expected = 0;
    for (const Step &step : steps) {
        step.run();
        expected = store.compilation(reel.id)->clips.size();
        EXPECT_TRUE(idsUnique(*store.compilation(reel.id))) << step.name;
    }
    EXPECT_EQ(expected, 4u);
    EXPECT_EQ(store.compilation(reel.id)->clips[0].id, first.id); // the first holder keeps its id
    CompilationStore reread(path);
    ASSERT_TRUE(reread.compilation(reel.id));
    EXPECT_EQ(reread.compilation(reel.id)->clips.size(), 4u);
    EXPECT_EQ(compilationfile::encode(reread.compilations()), compilationfile::encode(store.compilations()));
}

TEST(ReelClipIdentity, RepeatedIdsInAReadReelAreRenumbered)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compilations.json"));
    Compilation reel = Compilation::make(QStringLiteral("R"));
    const CompilationClip first = identityClip(1);
    CompilationClip second = identityClip(5);
    second.id = first.id;
    CompilationClip third = identityClip(9);
    third.id = first.id;
    reel.clips = {first, second, third};
    Compilation other = Compilation::make(QStringLiteral("Other"));
    other.clips = {first}; // the same id in another reel is fine
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*compilationfile::encode({reel, other}));
    }
    CompilationStore store(path);
    const Compilation &read = *store.compilation(reel.id);
    ASSERT_EQ(read.clips.size(), 3u);
    EXPECT_TRUE(idsUnique(read));
    EXPECT_EQ(read.clips[0].id, first.id);
    EXPECT_DOUBLE_EQ(read.clips[2].inSeconds, 9);
    EXPECT_EQ(store.compilation(other.id)->clips.front().id, first.id);
    // An update addressed to the renumbered clip reaches it alone.
    CompilationClip changed = read.clips[1];
    changed.burnMap = true;
    store.updateClip(changed, reel.id);
    EXPECT_FALSE(store.compilation(reel.id)->clips[0].burnMap);
    EXPECT_TRUE(store.compilation(reel.id)->clips[1].burnMap);
}

// Notes typed a key at a time are published at once but written once the typing pauses, not
// once per keystroke on the GUI thread.
TEST(ReelClipIdentity, NotesTypingDoesNotRewriteTheFilePerKeystroke)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compilations.json"));
    QByteArray written;
    {
        CompilationStore store(path);
        const Compilation reel = store.createCompilation(QStringLiteral("R"));
        const QByteArray before = identityFileBytes(path);
        int published = 0;
        QObject::connect(&store, &CompilationStore::compilationsChanged, [&] { ++published; });
        for (const QString &typed : {QStringLiteral("N"), QStringLiteral("Ni"), QStringLiteral("Nig"),
                                     QStringLiteral("Nigh"), QStringLiteral("Night")})
            store.setNotes(typed, reel.id);
        EXPECT_EQ(published, 5);
        EXPECT_EQ(store.compilation(reel.id)->notes, QStringLiteral("Night"));
        EXPECT_EQ(identityFileBytes(path), before);
        EXPECT_TRUE(store.hasPendingSave());
        store.flushPendingSave();
        written = identityFileBytes(path);
        EXPECT_TRUE(written.contains("Night"));
        EXPECT_FALSE(store.hasPendingSave());
        // Another change writes a pending note with it; so does the store going away.
        store.setNotes(QStringLiteral("Night drive"), reel.id);
        store.rename(reel.id, QStringLiteral("R2"));
        EXPECT_TRUE(identityFileBytes(path).contains("Night drive"));
        store.setNotes(QStringLiteral("Night drive home"), reel.id);
    }
    EXPECT_TRUE(identityFileBytes(path).contains("Night drive home"));
}

} // namespace reel_clip_identity_test
