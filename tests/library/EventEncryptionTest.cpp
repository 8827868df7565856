// What an event folder's camera files say about the cars' encryption: the pure summary, then real
// encrypted footage looked at through a key store on a temporary file, and the library's record of
// which events need keys following the keys as they arrive.
#include "library/EventEncryption.h"
#include "library/EncryptedEvents.h"
#include "model/CameraSources.h"
#include "model/ClipModel.h"
#include "platform/AppPools.h"
#include "platform/Paths.h"
#include "platform/crypt/ClipKeyStore.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace event_encryption_test
{

namespace
{

using State = CameraFile::State;

// A small event of two cameras, one minute of 2 s.
QString writeEvent(const QString &root)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2026, 7, 1), QTime(10, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    return sample::writeEvent(root + "/SavedClips", spec);
}

std::vector<ClipKeyStore::Entry> entriesOf(const std::vector<sample::EncryptedFileKey> &keys)
{
    std::vector<ClipKeyStore::Entry> entries;
    for (const sample::EncryptedFileKey &key : keys) {
        ClipKeyStore::Entry entry;
        entry.name = {key.vin, key.keyId, key.timestamp, key.wrappedKey};
        std::memcpy(entry.key.data(), key.key.constData(), entry.key.size());
        entries.push_back(entry);
    }
    return entries;
}

ClipModel eventAt(const QString &folder)
{
    ClipModel clip;
    clip.folderURL = folder;
    clip.id = clip.cacheKey = paths::standardized(folder);
    return clip;
}

} // namespace

TEST(EventEncryption, SummaryCountsEachStateAndNamesTheFilesThatDoNotOpen)
{
    const struct {
        const char *name;
        std::vector<EventEncryption::File> files;
        int encrypted, locked, wrongKey, broken, unreadable, playable;
        bool needsKeys;
    } cases[] = {
        {"none", {}, 0, 0, 0, 0, 0, 0, false},
        {"plain", {{"a", State::plain}, {"b", State::plain}}, 0, 0, 0, 0, 0, 2, false},
        {"locked", {{"a", State::locked}, {"b", State::locked}}, 2, 2, 0, 0, 0, 0, true},
        {"unlocked", {{"a", State::unlocked}, {"b", State::plain}}, 1, 0, 0, 0, 0, 2, false},
        {"wrong key", {{"a", State::wrongKey}, {"b", State::unlocked}}, 2, 0, 1, 0, 0, 1, true},
        {"broken", {{"a", State::broken}, {"b", State::unlocked}}, 2, 0, 0, 1, 0, 1, false},
        {"gone", {{"a", State::unreadable}, {"b", State::locked}}, 1, 1, 0, 0, 1, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EventEncryption s = EventEncryption::summarize(c.files);
        EXPECT_EQ(s.cameraFiles, int(c.files.size()));
        EXPECT_EQ(s.encrypted, c.encrypted);
        EXPECT_EQ(s.locked, c.locked);
        EXPECT_EQ(s.wrongKey, c.wrongKey);
        EXPECT_EQ(s.broken, c.broken);
        EXPECT_EQ(s.unreadable, c.unreadable);
        EXPECT_EQ(s.playable(), c.playable);
        EXPECT_EQ(s.needsKeys(), c.needsKeys);
        QStringList locked, wrong, broken;
        for (const auto &file : c.files) {
            if (file.state == State::locked)
                locked << file.path;
            if (file.state == State::wrongKey)
                wrong << file.path;
            if (file.state == State::broken)
                broken << file.path;
        }
        EXPECT_EQ(s.lockedFiles, locked);
        EXPECT_EQ(s.wrongKeyFiles, wrong);
        EXPECT_EQ(s.brokenFiles, broken);
    }
}

TEST(EventEncryption, RealFilesReadAsPlainLockedUnlockedWrongKeyOrBroken)
{
    QTemporaryDir dir;
    const QString folder = writeEvent(dir.path());
    ClipKeyStore keys(dir.filePath("keys/clip-keys.json"));
    const EventEncryption plain = EventEncryption::examine(folder, keys);
    EXPECT_EQ(plain.cameraFiles, 2);
    EXPECT_EQ(plain.encrypted, 0);
    EXPECT_EQ(plain.playable(), 2);

    QString error;
    const auto fileKeys = sample::encryptEventFolder(folder, 301, &error);
    ASSERT_EQ(fileKeys.size(), 2u) << error.toStdString();
    const EventEncryption locked = EventEncryption::examine(folder, keys);
    EXPECT_EQ(locked.encrypted, 2);
    EXPECT_EQ(locked.locked, 2);
    EXPECT_TRUE(locked.needsKeys());
    EXPECT_EQ(locked.lockedFiles.size(), 2);

    // The right key for one file, a key that opens nothing for the other.
    auto entries = entriesOf(fileKeys);
    entries[1].key.fill(0x5a);
    ASSERT_TRUE(keys.add(entries, &error)) << error.toStdString();
    const EventEncryption mixed = EventEncryption::examine(folder, keys);
    EXPECT_EQ(mixed.locked, 0);
    EXPECT_EQ(mixed.wrongKey, 1);
    EXPECT_EQ(mixed.wrongKeyFiles, QStringList{fileKeys[1].file});
    EXPECT_EQ(mixed.playable(), 1);

    // A header cut short: broken, never taken for locked.
    QFile cut(fileKeys[1].file);
    ASSERT_TRUE(cut.resize(4096 + 20));
    const EventEncryption broken = EventEncryption::examine(folder, keys);
    EXPECT_EQ(broken.broken, 1);
    EXPECT_EQ(broken.brokenFiles, QStringList{fileKeys[1].file});
    EXPECT_EQ(broken.wrongKey, 0);
    EXPECT_FALSE(broken.needsKeys());
}

// Files looked at on several threads at once give the summary of the files looked at one after
// another in the event's order: plain, unlocked, locked, wrong-key and broken files together.
TEST(EventEncryption, LookingAtTheFilesSideBySideGivesTheSummaryOfOneByOne)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2026, 7, 1), QTime(10, 0, 0));
    spec.minutes = 5;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    spec.cameras = {"front", "back", "left_repeater"};
    const QString folder = sample::writeEvent(dir.filePath("event/SavedClips"), spec);
    const QString twin = sample::writeEvent(dir.filePath("twin/SavedClips"), spec);
    QString error;
    const auto fileKeys = sample::encryptEventFolder(folder, 304, &error);
    ASSERT_EQ(fileKeys.size(), 15u) << error.toStdString();
    // Files 0-3 plain again, 4-6 with their keys, 7 with a key that opens nothing, 8 cut short,
    // the rest locked.
    for (int i = 0; i < 4; ++i) {
        const QString name = QFileInfo(fileKeys[i].file).fileName();
        ASSERT_TRUE(QFile::remove(fileKeys[i].file));
        ASSERT_TRUE(QFile::copy(twin + "/" + name, fileKeys[i].file));
    }
    auto entries = entriesOf({fileKeys.begin() + 4, fileKeys.begin() + 8});
    entries.back().key.fill(0x5a);
    ClipKeyStore keys(dir.filePath("keys/clip-keys.json"));
    ASSERT_TRUE(keys.add(entries, &error)) << error.toStdString();
    ASSERT_TRUE(QFile(fileKeys[8].file).resize(4096 + 20));

    std::vector<EventEncryption::File> oneByOne;
    for (const auto &[label, paths] : CameraSources::resolve(folder).sequences)
        for (const QString &path : paths)
            oneByOne.push_back({path, CameraFile::stateOf(path, keys)});
    const EventEncryption expected = EventEncryption::summarize(oneByOne);
    ASSERT_EQ(expected.cameraFiles, 15);
    ASSERT_EQ(expected.encrypted, 11);
    ASSERT_EQ(expected.locked, 6);
    ASSERT_EQ(expected.wrongKey, 1);
    ASSERT_EQ(expected.broken, 1);

    EXPECT_EQ(EventEncryption::examine(folder, keys), expected);
    AppPools pools; // a pool of its own: its threads are idle, so every helper takes part
    for (const int helpers : {-1, 0, 1, 3, 64}) {
        SCOPED_TRACE(helpers);
        EXPECT_EQ(EventEncryption::examine(folder, keys, &pools.general(), helpers), expected);
    }
}

TEST(EventEncryption, TheLibrarysRecordFollowsTheKeysAsTheyArrive)
{
    QTemporaryDir dir;
    const QString plainFolder = writeEvent(dir.filePath("plain"));
    const QString lockedFolder = writeEvent(dir.filePath("locked"));
    QString error;
    const auto fileKeys = sample::encryptEventFolder(lockedFolder, 302, &error);
    ASSERT_FALSE(fileKeys.empty()) << error.toStdString();
    ClipKeyStore keys(dir.filePath("keys/clip-keys.json"));

    EncryptedEvents events(keys, AppPools::current().general());
    QList<QStringList> unlocked;
    QObject::connect(&events, &EncryptedEvents::unlocked, [&](const QStringList &keys) { unlocked << keys; });
    const ClipModel plain = eventAt(plainFolder), locked = eventAt(lockedFolder);
    events.update({plain, locked});
    ASSERT_TRUE(
        window_test::waitUntil([&] { return events.of(locked.cacheKey) && events.of(plain.cacheKey); }));
    EXPECT_TRUE(events.needsKeys(locked.cacheKey));
    EXPECT_TRUE(events.hasEncryptedFiles(locked.cacheKey));
    EXPECT_FALSE(events.needsKeys(plain.cacheKey));
    EXPECT_FALSE(events.hasEncryptedFiles(plain.cacheKey));

    // Keys arrive: the locked event is looked at again and reported as opened.
    ASSERT_TRUE(keys.add(entriesOf(fileKeys), &error)) << error.toStdString();
    events.recheck();
    ASSERT_TRUE(window_test::waitUntil([&] { return !events.needsKeys(locked.cacheKey); }));
    ASSERT_EQ(unlocked.size(), 1);
    EXPECT_EQ(unlocked.first(), QStringList{locked.cacheKey});
    EXPECT_TRUE(events.hasEncryptedFiles(locked.cacheKey));

    // An event the library no longer lists is forgotten.
    events.update({plain});
    EXPECT_EQ(events.of(locked.cacheKey), nullptr);
}

// A library of many events is looked at in chunks that run side by side: every event ends known,
// none stays under way, and when the keys arrive each locked event is reported opened exactly once.
TEST(EventEncryption, ManyEventsAreLookedAtInChunksAndEachEndsKnown)
{
    QTemporaryDir dir;
    const QString lockedFolder = writeEvent(dir.filePath("locked"));
    QString error;
    const auto fileKeys = sample::encryptEventFolder(lockedFolder, 303, &error);
    ASSERT_FALSE(fileKeys.empty()) << error.toStdString();
    const QString plainFolder = writeEvent(dir.filePath("plain"));
    // Copies of the two events, each its own folder (and so its own event).
    QList<ClipModel> events;
    QSet<QString> lockedKeys;
    for (int i = 0; i < 40; ++i) {
        for (const QString &from : {lockedFolder, plainFolder}) {
            const QString to = dir.filePath(
                QStringLiteral("copies/%1-%2").arg(from == lockedFolder ? "locked" : "plain").arg(i));
            ASSERT_TRUE(QDir().mkpath(to));
            for (const QString &name : QDir(from).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(from + "/" + name, to + "/" + name));
            events << eventAt(to);
            if (from == lockedFolder)
                lockedKeys.insert(events.last().cacheKey);
        }
    }
    ClipKeyStore keys(dir.filePath("keys/clip-keys.json"));
    EncryptedEvents encrypted(keys, AppPools::current().general());
    QStringList unlocked;
    QObject::connect(&encrypted, &EncryptedEvents::unlocked,
                     [&](const QStringList &keys) { unlocked << keys; });
    encrypted.update(events);
    EXPECT_TRUE(encrypted.isWorking());
    ASSERT_TRUE(window_test::waitUntil([&] { return !encrypted.isWorking(); }));
    for (const ClipModel &event : events) {
        ASSERT_NE(encrypted.of(event.cacheKey), nullptr);
        EXPECT_EQ(encrypted.needsKeys(event.cacheKey), lockedKeys.contains(event.cacheKey));
    }

    ASSERT_TRUE(keys.add(entriesOf(fileKeys), &error)) << error.toStdString();
    encrypted.recheck();
    ASSERT_TRUE(window_test::waitUntil([&] { return !encrypted.isWorking(); }));
    EXPECT_EQ(unlocked.size(), lockedKeys.size());
    EXPECT_EQ(QSet<QString>(unlocked.begin(), unlocked.end()), lockedKeys);
    for (const ClipModel &event : events)
        EXPECT_FALSE(encrypted.needsKeys(event.cacheKey));
}

} // namespace event_encryption_test
