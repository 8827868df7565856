// Two programs on one reels file (the program and vp-reel, say): each holds the whole list, and a
// write of one must not wipe what the other wrote meanwhile. Two stores with writers of their
// own stand for the two processes; the file is real.

#include "highlights/CompilationStore.h"
#include "platform/OrderedFileWriter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace compilation_store_two_programs_test
{

namespace
{

std::unique_ptr<CompilationStore> program(const QString &path)
{
    return std::make_unique<CompilationStore>(path, std::make_shared<OrderedFileWriter>(),
                                              CompilationStore::Saving::waited);
}

QStringList names(const CompilationStore &store)
{
    QStringList out;
    for (const Compilation &c : store.compilations())
        out << c.name;
    return out;
}

CompilationClip clip(double in)
{
    CompilationClip c;
    c.id = QUuid::createUuid();
    c.eventFolderPath = QStringLiteral("/events/a");
    c.cameraLabel = QStringLiteral("Front");
    c.inSeconds = in;
    c.outSeconds = in + 2;
    return c;
}

} // namespace

TEST(CompilationStoreTwoPrograms, ReelsAndClipsEachAddedBothSurvive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compilations.json"));
    const QUuid trip = program(path)->createCompilation(QStringLiteral("Trip")).id;
    auto one = program(path);
    auto two = program(path);
    int changed = 0;
    QObject::connect(two.get(), &CompilationStore::compilationsChanged, [&] { ++changed; });

    one->createCompilation(QStringLiteral("Made by one"));
    ASSERT_TRUE(one->addClip(clip(1), trip));
    two->createCompilation(QStringLiteral("Made by two"));
    ASSERT_TRUE(two->addClip(clip(5), trip));

    const auto file = program(path);
    EXPECT_EQ(names(*file).size(), 3);
    EXPECT_TRUE(names(*file).contains(QStringLiteral("Made by one")));
    EXPECT_TRUE(names(*file).contains(QStringLiteral("Made by two")));
    ASSERT_TRUE(file->compilation(trip));
    EXPECT_EQ(file->compilation(trip)->clips.size(), 2u);
    EXPECT_EQ(names(*two), names(*file));
    EXPECT_EQ(changed, 3); // its two changes, and the merge its first write took in

    // The first program is behind the file now; its next change keeps the other's.
    one->rename(trip, QStringLiteral("Road trip"));
    const auto after = program(path);
    EXPECT_TRUE(names(*after).contains(QStringLiteral("Made by two")));
    EXPECT_TRUE(names(*after).contains(QStringLiteral("Road trip")));
    EXPECT_EQ(after->compilation(trip)->clips.size(), 2u);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.conflict-*")}, QDir::Files).isEmpty());
}

TEST(CompilationStoreTwoPrograms, OneReelRenamedByBothKeepsTheOthersNameAndACopyOfOurs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compilations.json"));
    const QUuid trip = program(path)->createCompilation(QStringLiteral("Trip")).id;
    auto one = program(path);
    auto two = program(path);
    QStringList kept;
    QObject::connect(two.get(), &CompilationStore::keptCopy,
                     [&](const QString &, const QString &reason) { kept << reason; });
    one->rename(trip, QStringLiteral("Theirs"));
    two->rename(trip, QStringLiteral("Mine"));

    EXPECT_EQ(program(path)->compilation(trip)->name, QStringLiteral("Theirs"));
    EXPECT_EQ(two->compilation(trip)->name, QStringLiteral("Theirs"));
    const QStringList copies =
        QDir(dir.path()).entryList({QStringLiteral("compilations.json.conflict-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].contains(dir.filePath(copies[0]))) << kept[0].toStdString();
    CompilationStore copy(dir.filePath(copies[0]), std::make_shared<OrderedFileWriter>(),
                          CompilationStore::Saving::waited);
    ASSERT_TRUE(copy.compilation(trip));
    EXPECT_EQ(copy.compilation(trip)->name, QStringLiteral("Mine"));
}

} // namespace compilation_store_two_programs_test
