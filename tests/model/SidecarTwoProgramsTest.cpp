// Two programs on one event: each keeps its own copy of the record, and a save of one must not
// wipe what the other saved meanwhile. Two stores with writers of their own stand for the two
// processes; the files are real.

#include "model/AudioMixSettings.h"
#include "model/EventSidecarStore.h"
#include "model/SidecarMerge.h"
#include "platform/OrderedFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace sidecar_two_programs_test
{

namespace
{

using Saving = EventSidecarStore::Saving;

MediaTime seconds(int s)
{
    return MediaTime(s * 600, 600);
}

EditSegment segment(const char *id, int from, std::optional<int> to)
{
    EditSegment s;
    s.id = QUuid(QString::fromLatin1(id));
    s.startTime = seconds(from);
    if (to)
        s.endTime = seconds(*to);
    s.cameraLabel = QStringLiteral("Front");
    return s;
}

constexpr const char *kFirst = "{00000000-0000-0000-0000-000000000001}";
constexpr const char *kSecond = "{00000000-0000-0000-0000-000000000002}";
constexpr const char *kMineNew = "{00000000-0000-0000-0000-0000000000a1}";
constexpr const char *kTheirsNew = "{00000000-0000-0000-0000-0000000000b1}";

// Cuts the segment holding `at` (source seconds) in two, as the viewer's split does: the first
// piece keeps the id.
std::vector<EditSegment> cut(std::vector<EditSegment> list, int at, const char *newId)
{
    for (size_t i = 0; i < list.size(); ++i) {
        EditSegment &s = list[i];
        if (s.startTime < seconds(at) && (!s.endTime || seconds(at) < *s.endTime)) {
            EditSegment second = s;
            second.id = QUuid(QString::fromLatin1(newId));
            second.startTime = seconds(at);
            s.endTime = seconds(at);
            list.insert(list.begin() + std::ptrdiff_t(i) + 1, second);
            return list;
        }
    }
    return list;
}

// The cut points of an edit, in order.
std::vector<MediaTime> starts(const std::optional<std::vector<EditSegment>> &list)
{
    std::vector<MediaTime> out;
    if (list)
        for (const EditSegment &s : *list)
            out.push_back(s.startTime);
    return out;
}

AudioSegment voiceClip(const char *id, double at)
{
    AudioSegment clip;
    clip.id = QUuid(QString::fromLatin1(id));
    clip.relativePath = QStringLiteral("voiceovers/take.m4a");
    clip.startOffset = at;
    clip.duration = 2;
    return clip;
}

class SidecarTwoProgramsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("SavedClips/2024-05-01_12-30-45"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // A store as another process holds it: its own writer, so nothing is shared but the file.
    static std::unique_ptr<EventSidecarStore> program(Saving saving = Saving::waited)
    {
        return std::make_unique<EventSidecarStore>(std::make_shared<OrderedFileWriter>(), saving);
    }

    std::optional<EventSidecar> onDisk() const { return program()->load(folder); }

    QStringList conflictCopies() const
    {
        return QDir(folder).entryList({QStringLiteral(".vantorelpro.conflict-*")},
                                      QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir root;
    QString folder;
};

// Each program makes its change from the record both read; both changes are in the file, and in
// the cache of the program that wrote last; a third save of the first program (whose copy is now
// behind the file) keeps them both as well.
struct SeparableCase {
    const char *name;
    std::function<void(EventSidecarStore &, const QString &)> stored; // before both read
    std::function<void(EventSidecarStore &, const QString &)> first;
    std::function<void(EventSidecarStore &, const QString &)> second;
    std::function<void(const EventSidecar &)> check;
};

TEST_F(SidecarTwoProgramsTest, SeparableChangesOfTwoProgramsBothSurvive)
{
    const std::vector<EditSegment> twoSegments{segment(kFirst, 0, 10), segment(kSecond, 10, std::nullopt)};
    auto storeEdit = [twoSegments](EventSidecarStore &s, const QString &f) {
        ASSERT_TRUE(s.saveEditSegments(f, twoSegments));
        ASSERT_TRUE(s.saveTags(f, {QStringLiteral("red")}));
    };
    auto cutAt = [](int at, const char *id) {
        return [at, id](EventSidecarStore &s, const QString &f) {
            const auto record = s.load(f);
            std::vector<EditSegment> list = record && record->editSegments
                                                ? *record->editSegments
                                                : std::vector<EditSegment>{segment(id, 0, std::nullopt)};
            // A program opening an event without an edit starts from one open segment of its own.
            if (!record || !record->editSegments)
                list.front().id = QUuid::createUuid();
            ASSERT_TRUE(s.saveEditSegments(f, cut(list, at, id)));
        };
    };
    auto addTag = [](const char *tag) {
        return [tag](EventSidecarStore &s, const QString &f) {
            QStringList tags = s.load(f).value_or(EventSidecar{}).tags.value_or(QStringList{});
            tags.push_back(QString::fromLatin1(tag));
            ASSERT_TRUE(s.saveTags(f, tags));
        };
    };
    auto addVoiceClip = [](EventSidecarStore &s, const QString &f) {
        AudioMixSettings mix;
        mix.voiceSegments = {voiceClip(kMineNew, 3)};
        ASSERT_TRUE(s.saveAudioMix(mix, f));
    };
    const std::vector<MediaTime> cutsAt4And10And20{seconds(0), seconds(4), seconds(10), seconds(20)};
    const std::vector<SeparableCase> cases{
        {"cuts in different segments", storeEdit, cutAt(4, kMineNew), cutAt(20, kTheirsNew),
         [&](const EventSidecar &r) { EXPECT_EQ(starts(r.editSegments), cutsAt4And10And20); }},
        {"cuts in the same segment", storeEdit, cutAt(7, kMineNew), cutAt(4, kTheirsNew),
         [&](const EventSidecar &r) {
             EXPECT_EQ(starts(r.editSegments),
                       (std::vector<MediaTime>{seconds(0), seconds(4), seconds(7), seconds(10)}));
             EXPECT_EQ(r.editSegments->front().id, QUuid(QString::fromLatin1(kFirst)));
         }},
        {"first cuts of an event without an edit",
         {},
         cutAt(5, kMineNew),
         cutAt(8, kTheirsNew),
         [&](const EventSidecar &r) {
             EXPECT_EQ(starts(r.editSegments), (std::vector<MediaTime>{seconds(0), seconds(5), seconds(8)}));
         }},
        {"a tag each", storeEdit, addTag("blue"), addTag("green"),
         [&](const EventSidecar &r) {
             EXPECT_EQ(r.tags,
                       (QStringList{QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("green")}));
         }},
        {"a note and a cut", storeEdit,
         [](EventSidecarStore &s, const QString &f) {
             ASSERT_TRUE(s.saveNote(f, QStringLiteral("pothole")));
         },
         cutAt(20, kTheirsNew),
         [&](const EventSidecar &r) {
             EXPECT_EQ(r.note, QStringLiteral("pothole"));
             EXPECT_EQ(starts(r.editSegments),
                       (std::vector<MediaTime>{seconds(0), seconds(10), seconds(20)}));
         }},
        {"an audio clip and a cut", storeEdit, addVoiceClip, cutAt(4, kTheirsNew),
         [&](const EventSidecar &r) {
             ASSERT_TRUE(r.audioMix);
             ASSERT_EQ(r.audioMix->voiceSegments.size(), 1u);
             EXPECT_EQ(r.audioMix->voiceSegments[0].id, QUuid(QString::fromLatin1(kMineNew)));
             EXPECT_EQ(starts(r.editSegments), (std::vector<MediaTime>{seconds(0), seconds(4), seconds(10)}));
         }},
    };
    for (const SeparableCase &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(EventSidecarStore::filePath(folder));
        if (c.stored)
            c.stored(*program(), folder);
        auto one = program();
        auto two = program();
        one->load(folder);
        two->load(folder);
        c.first(*one, folder);
        c.second(*two, folder);

        const auto file = onDisk();
        ASSERT_TRUE(file);
        c.check(*file);
        const auto seenByTwo = two->load(folder);
        ASSERT_TRUE(seenByTwo);
        EXPECT_EQ(*seenByTwo, *file);

        // The first program's copy is behind the file now; its next change keeps the other's.
        ASSERT_TRUE(one->saveName(folder, QStringLiteral("Morning drive")));
        const auto after = onDisk();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->name, QStringLiteral("Morning drive"));
        c.check(*after);
        EXPECT_TRUE(conflictCopies().isEmpty());
    }
}

// The program that saw another's record merged into its own tells what shows the event: edits
// still held back are saved first, then the record is read again.
TEST_F(SidecarTwoProgramsTest, ChangeListenersFlushFirstThenSeeTheOtherProgramsCut)
{
    program()->saveEditSegments(folder, {segment(kFirst, 0, std::nullopt)});
    auto viewer = program(Saving::background);
    auto tool = program();
    viewer->load(folder);
    tool->load(folder);
    QObject owner;
    QStringList calls;
    viewer->addChangeListener(&owner, {[&](const QString &f) {
                                           calls << QStringLiteral("flush");
                                           // The viewer's held-back note goes in before the reload.
                                           viewer->saveNote(f, QStringLiteral("held back"));
                                       },
                                       [&](const QString &) { calls << QStringLiteral("reloaded"); }});
    ASSERT_TRUE(tool->saveEditSegments(folder, cut({segment(kFirst, 0, std::nullopt)}, 6, kTheirsNew)));
    ASSERT_TRUE(viewer->saveName(folder, QStringLiteral("Mine")));

    const QDeadlineTimer deadline(30000);
    while (!calls.contains(QStringLiteral("reloaded")) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The held-back note's own write (its hand-back included) tells nothing more: the other
    // program's cut came in once.
    ASSERT_TRUE(viewer->flush(folder));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(calls, (QStringList{QStringLiteral("flush"), QStringLiteral("reloaded")}));
    const auto shown = viewer->load(folder);
    ASSERT_TRUE(shown);
    EXPECT_EQ(starts(shown->editSegments), (std::vector<MediaTime>{seconds(0), seconds(6)}));
    EXPECT_EQ(shown->name, QStringLiteral("Mine"));
    EXPECT_EQ(shown->note, QStringLiteral("held back"));
    ASSERT_TRUE(viewer->flush(folder));
    const auto file = onDisk();
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, *shown);
}

// Two programs saving in the background, each its own field from a record that is behind the
// file (the other's last write has not reached it), and the folder renamed between two rounds:
// after every round the file and the program that wrote last hold both fields, and nothing was
// kept aside as a conflict. (The writes take turns: in one process the two writers share the
// file's lock, which stands between processes only.)
TEST_F(SidecarTwoProgramsTest, BackgroundSavesOfTwoProgramsOnDifferentFieldsBothSurvive)
{
    auto one = program(Saving::background);
    auto two = program(Saving::background);
    one->load(folder);
    two->load(folder);
    const QString renamed = root.filePath(QStringLiteral("SavedClips/Morning drive"));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 3) {
            ASSERT_TRUE(QDir().rename(folder, renamed));
            one->moveCache(folder, renamed);
            two->moveCache(folder, renamed);
            folder = renamed;
        }
        const QString note = QStringLiteral("note %1").arg(round);
        const QStringList tags{QStringLiteral("tag %1").arg(round)};
        ASSERT_TRUE(one->saveNote(folder, note));
        ASSERT_TRUE(one->flush(folder));
        ASSERT_TRUE(two->saveTags(folder, tags));
        ASSERT_TRUE(two->flush(folder));
        QCoreApplication::processEvents(); // the write outcomes reach the stores

        const auto file = onDisk();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->note, note);
        EXPECT_EQ(file->tags, tags);
        EXPECT_EQ(two->load(folder), file);
    }
    // The first program's next save carries the second's tags along.
    ASSERT_TRUE(one->saveName(folder, QStringLiteral("Morning drive")));
    ASSERT_TRUE(one->flush(folder));
    QCoreApplication::processEvents();
    const auto file = onDisk();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->tags, QStringList{QStringLiteral("tag 3")});
    EXPECT_EQ(file->note, QStringLiteral("note 3"));
    EXPECT_EQ(one->load(folder), file);
    EXPECT_TRUE(conflictCopies().isEmpty());
}

// Both change the same field differently: the file keeps the other program's value, this
// program's whole record is kept beside it under a new name each time (never replacing one), and
// the user is told where.
TEST_F(SidecarTwoProgramsTest, AConflictKeepsBothAndTellsTheUserOncePerConflict)
{
    program()->saveTags(folder, {QStringLiteral("red")});
    auto other = program();
    auto mine = program(Saving::background);
    QObject owner;
    std::vector<EventSidecarStore::WriteFailure> told;
    mine->addWriteFailureListener(&owner, [&](const EventSidecarStore::WriteFailure &f) {
        told.push_back(f);
        return true;
    });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        other->load(folder);
        mine->load(folder);
        ASSERT_TRUE(other->saveNote(folder, QStringLiteral("theirs %1").arg(round)));
        ASSERT_TRUE(mine->saveNote(folder, QStringLiteral("mine %1").arg(round)));
        ASSERT_TRUE(mine->saveName(folder, QStringLiteral("name %1").arg(round)));
        const QDeadlineTimer deadline(30000);
        while (told.size() < size_t(round) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(mine->flush(folder));
        QCoreApplication::processEvents();

        ASSERT_EQ(told.size(), size_t(round));
        const auto file = onDisk();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->note, QStringLiteral("theirs %1").arg(round));
        EXPECT_EQ(file->name, QStringLiteral("name %1").arg(round)); // the separable part went in
        EXPECT_EQ(file->tags, QStringList{QStringLiteral("red")});

        const QStringList copies = conflictCopies();
        ASSERT_EQ(copies.size(), round);
        const QString copy = QDir(folder).filePath(copies.last());
        EXPECT_EQ(told.back().keptCopy, copy);
        EXPECT_TRUE(told.back().reason.contains(copy)) << told.back().reason.toStdString();
        QFile kept(told.back().keptCopy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const auto keptRecord = EventSidecar::decode(kept.readAll());
        ASSERT_TRUE(keptRecord);
        EXPECT_EQ(keptRecord->note, QStringLiteral("mine %1").arg(round));
        // What the window shows is the file.
        EXPECT_EQ(mine->load(folder), file);
    }
    QFile first(QDir(folder).filePath(conflictCopies().first()));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(EventSidecar::decode(first.readAll())->note, QStringLiteral("mine 1"));
}

// The rules of the merge itself, where the stores' tests do not reach.
TEST(SidecarMerge, ChangesOfBothSidesPerFieldAndPerRecord)
{
    EventSidecar base;
    base.editSegments = {segment(kFirst, 0, 10), segment(kSecond, 10, std::nullopt)};
    base.tags = QStringList{QStringLiteral("red"), QStringLiteral("blue")};
    EventSidecar mine = base;
    EventSidecar theirs = base;
    // Mine removed a tag theirs kept, theirs added one; mine switched a segment's camera, theirs
    // cut the other segment.
    mine.tags = QStringList{QStringLiteral("red")};
    theirs.tags = QStringList{QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("green")};
    (*mine.editSegments)[0].cameraLabel = QStringLiteral("Back");
    theirs.editSegments = cut(*theirs.editSegments, 20, kTheirsNew);
    const sidecarmerge::Result merged = sidecarmerge::merge(base, mine, theirs);
    EXPECT_TRUE(merged.conflicts.isEmpty()) << merged.conflicts.join(',').toStdString();
    EXPECT_EQ(merged.record.tags, (QStringList{QStringLiteral("red"), QStringLiteral("green")}));
    ASSERT_EQ(merged.record.editSegments->size(), 3u);
    EXPECT_EQ((*merged.record.editSegments)[0].cameraLabel, QStringLiteral("Back"));
    EXPECT_EQ(starts(merged.record.editSegments),
              (std::vector<MediaTime>{seconds(0), seconds(10), seconds(20)}));

    // No edit stored yet: both made their first cuts from an open segment of their own.
    EventSidecar fresh;
    EventSidecar mineFresh = fresh, theirsFresh = fresh;
    mineFresh.editSegments = cut({segment(kFirst, 0, std::nullopt)}, 8, kMineNew);
    theirsFresh.editSegments = cut({segment(kSecond, 0, std::nullopt)}, 5, kTheirsNew);
    const sidecarmerge::Result cuts = sidecarmerge::merge(fresh, mineFresh, theirsFresh);
    EXPECT_TRUE(cuts.conflicts.isEmpty()) << cuts.conflicts.join(',').toStdString();
    EXPECT_EQ(starts(cuts.record.editSegments), (std::vector<MediaTime>{seconds(0), seconds(5), seconds(8)}));

    // A segment removed on one side and cut on the other cannot be both: theirs stands.
    EventSidecar removed = base;
    removed.editSegments->pop_back();
    removed.editSegments->front().endTime.reset();
    const sidecarmerge::Result clash = sidecarmerge::merge(base, removed, theirs);
    EXPECT_EQ(clash.conflicts, QStringList{QStringLiteral("editSegments")});
    EXPECT_EQ(clash.record.editSegments, theirs.editSegments);
}

} // namespace

} // namespace sidecar_two_programs_test
