// The words of the encrypted clips' screens, and the keys files' work, without a screen.
#include "ui/keys/EncryptionTexts.h"
#include "app/MenuCommands.h"
#include "library/EventEncryption.h"
#include "platform/crypt/ClipKeyFetch.h"
#include "platform/crypt/ClipKeyStore.h"
#include "ui/keys/KeyFiles.h"
#include "ui/library/LibraryMenus.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace encryption_texts_test
{

namespace et = encryptiontexts;
using Status = clipkeys::Outcome::Status;

// Builds a fetch outcome in the order status, received, already held, item errors, keys that do
// not open, message, so each case below sets only the fields it needs and leaves the rest empty or
// zero.
clipkeys::Outcome outcome(Status status, int received = 0, int alreadyHeld = 0, QStringList itemErrors = {},
                          QStringList keysThatDoNotOpen = {}, QString message = {})
{
    clipkeys::Outcome o;
    o.status = status;
    o.received = received;
    o.alreadyHeld = alreadyHeld;
    o.itemErrors = std::move(itemErrors);
    o.keysThatDoNotOpen = std::move(keysThatDoNotOpen);
    o.message = std::move(message);
    return o;
}

// Each case pairs an outcome with the expected success flag, title and a piece of the detail. The
// "item errors" and "keys that do not open" cases have status done yet expect success false, so a
// done status alone does not make a success.
TEST(EncryptionTexts, EachEndOfAFetchHasItsOwnTitle)
{
    const struct {
        const char *name;
        clipkeys::Outcome outcome;
        bool success;
        const char *title;
        const char *detailHas; // empty: no detail
    } cases[] = {
        {"all keys", outcome(Status::done, 3), true, "Unlocked. The clips play now.",
         "3 keys kept on this computer"},
        {"one key", outcome(Status::done, 1), true, "Unlocked. The clips play now.", "1 key kept"},
        {"nothing to fetch", outcome(Status::done, 0, 2), true, "Every key was on this computer already.",
         ""},
        {"refused",
         outcome(Status::tokenRefused, 0, 0, {}, {}, "The key service refused the account token (HTTP 401)."),
         false, "The key service refused the token.", "HTTP 401"},
        {"network",
         outcome(Status::networkFailed, 2, 0, {}, {}, "Could not reach the key service: Connection refused."),
         false, "The keys could not be fetched.", "2 keys received before that are kept."},
        {"cancelled", outcome(Status::cancelled), false, "Stopped.", "No key had arrived yet."},
        {"bad address",
         outcome(Status::badAddress, 0, 0, {}, {}, "Plain http is refused except to this computer."), false,
         "The key service's address cannot be used.", "Plain http"},
        {"store", outcome(Status::storeFailed, 0, 0, {}, {}, "Disk full."), false,
         "The keys could not be kept on this computer.", "Disk full."},
        {"item errors", outcome(Status::done, 1, 0, {"/ev/2026-07-01_10-00-00-front.mp4: not your car"}),
         false, "Some clips are still locked.", "2026-07-01_10-00-00-front.mp4: not your car"},
        {"keys that do not open", outcome(Status::done, 0, 0, {}, {"/ev/2026-07-01_10-00-00-back.mp4"}),
         false, "No clip could be unlocked.",
         "do not open them, so they were not kept:\n2026-07-01_10-00-00-back.mp4"},
    };
    // SCOPED_TRACE puts the case's name on every failure inside this pass, since one loop checks
    // all ten cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const et::FetchReport r = et::fetchReport(c.outcome);
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.title, c.title);
        // An empty detailHas string makes an empty QByteArray, which is how a case asks that the
        // detail be empty rather than that it contain something.
        if (QByteArray(c.detailHas).isEmpty())
            EXPECT_TRUE(r.detail.isEmpty()) << r.detail.toStdString();
        else
            EXPECT_TRUE(r.detail.contains(QString::fromUtf8(c.detailHas))) << r.detail.toStdString();
        // The folders of the files are never shown, only their names.
        EXPECT_FALSE(r.detail.contains("/ev/")) << r.detail.toStdString();
    }
}

// missingSummary takes events, keys and camera files in that order: (3, 12, 18) reads "12 keys …
// 18 camera files of 3 events". Zero keys gives the "every key" sentence whatever the event count.
TEST(EncryptionTexts, CountsAndListsReadNaturally)
{
    EXPECT_EQ(et::missingSummary(1, 1, 1), "1 key is missing for 1 camera file of 1 event.");
    EXPECT_EQ(et::missingSummary(3, 12, 18), "12 keys are missing for 18 camera files of 3 events.");
    EXPECT_EQ(et::missingSummary(3, 0, 0), "Every key of these clips is on this computer already.");
    QStringList many;
    for (int i = 0; i < 11; ++i)
        many << QStringLiteral("/e/%1-front.mp4").arg(i);
    // Eleven paths give nine lines: eight file names without their folders, then "and 3 more",
    // because 8 + 3 = 11.
    const QStringList lines = et::fileList(many).split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.first(), "0-front.mp4");
    EXPECT_EQ(lines.last(), "and 3 more");

    // Here every camera file is encrypted and locked, so the notice opens with the "not on this
    // computer yet" sentence.
    EventEncryption all;
    all.cameraFiles = all.encrypted = all.locked = 6;
    EXPECT_TRUE(et::noticeDetail(all).startsWith("Their keys are not on this computer yet."));
    // A partly locked event: 2 of 6 files are locked and 1 has a key that does not open it, so the
    // detail names both counts.
    EventEncryption some;
    some.cameraFiles = 6;
    some.encrypted = 3;
    some.locked = 2;
    some.wrongKey = 1;
    const QString detail = et::noticeDetail(some);
    EXPECT_TRUE(detail.contains("The keys of 2 of the event's 6 camera files")) << detail.toStdString();
    EXPECT_TRUE(detail.contains("The keys held for 1 camera file do not open them.")) << detail.toStdString();
    EXPECT_EQ(et::noticeTitle(), "These clips were encrypted by the car (software 2026.20 or later).");
    // No notice, intro or help text may call the clips damaged, in any letter case.
    for (const QString &text : {et::noticeDetail(all), et::noticeDetail(some), et::turnOffInCar(),
                                et::unlockIntro(), et::howToGetToken(), et::whatLeaves()})
        EXPECT_FALSE(text.contains("damaged", Qt::CaseInsensitive)) << text.toStdString();
}

TEST(KeyFiles, ImportAddsTheKeysAndExportWritesThemForTheUserAlone)
{
    QTemporaryDir dir;
    // The store's file sits in a "keys" subfolder, and that folder's path is then imported as a
    // non-file below.
    ClipKeyStore store(dir.filePath("keys/clip-keys.json"));
    // Nothing to export from an empty store: said, and nothing written.
    const keyfiles::ExportResult empty = keyfiles::exportFile(dir.filePath("none.json"), store);
    EXPECT_FALSE(empty.ok());
    EXPECT_FALSE(QFile::exists(dir.filePath("none.json")));

    ClipKeyStore::Entry a, b;
    // Both entries share the VIN and differ in the other name fields and in their key bytes.
    a.name = {"5YJ3E7EB2NF000001", 1, 1780000000001, QByteArray(44, 'a')};
    a.key.fill(1);
    b.name = {"5YJ3E7EB2NF000001", 2, 1780000000002, QByteArray(44, 'b')};
    b.key.fill(2);
    QFile file(dir.filePath("in.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray document = ClipKeyStore::encode({a, b});
    // Puts a non-key object first in the keys array, so the file holds three entries: junk, a and
    // b. This relies on encode writing `{"keys":[` with no spaces. Otherwise nothing is inserted
    // and the skipped count would be 0.
    document.replace("{\"keys\":[", "{\"keys\":[{\"vin\":\"not a key\"},");
    file.write(document);
    file.close();
    // a is stored before the import so that it counts as already held, leaving only b to be added.
    ASSERT_TRUE(store.add({a}));
    const keyfiles::ImportResult imported = keyfiles::importFile(file.fileName(), store);
    ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
    EXPECT_EQ(imported.added, 1);
    EXPECT_EQ(imported.alreadyHeld, 1);
    EXPECT_EQ(imported.skipped, 1);
    EXPECT_TRUE(store.contains(b.name));
    // imported() takes added, already held and skipped in that order, with singular wording for
    // counts of one.
    EXPECT_EQ(
        et::imported(1, 1, 1),
        "1 key added to this computer. 1 key was held already. 1 entry of the file was not a key and was "
        "left out.");

    const keyfiles::ImportResult notKeys = keyfiles::importFile(dir.filePath("keys"), store); // a folder
    EXPECT_FALSE(notKeys.ok());
    // A failed import's error names the path that could not be read.
    EXPECT_TRUE(notKeys.error.contains(dir.filePath("keys"))) << notKeys.error.toStdString();

    const QString out = dir.filePath("out.json");
    const keyfiles::ExportResult exported = keyfiles::exportFile(out, store);
    ASSERT_TRUE(exported.ok()) << exported.error.toStdString();
    // Both keys are exported: a from the earlier add and b from the import.
    EXPECT_EQ(exported.keys, 2);
    // The empty braces zero the stat struct before ::stat fills it.
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    // Only the permission bits are compared. 0600 means the owner alone may read and write the
    // exported file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto entries = ClipKeyStore::decode(written.readAll());
    // The exported file decodes back with ClipKeyStore's own reader, so the export and the store's
    // format match.
    ASSERT_TRUE(entries && entries->size() == 2);
}

// The event menu offers what an event's encryption allows; the File menu always offers the four
// commands.
TEST(EncryptionMenus, EntriesFollowTheEventsKeys)
{
    // Three event facts go in, and two expectations come out: whether Unlock heads the menu, and
    // whether Save Decrypted Copies appears. The offline case expects neither, even with keys
    // needed and unlocked files.
    const struct {
        const char *name;
        bool offline, needsKeys, unlocked;
        bool unlockFirst, saveCopies;
    } cases[] = {
        {"plain", false, false, false, false, false},  {"locked", false, true, false, true, false},
        {"unlocked", false, false, true, false, true}, {"some locked", false, true, true, true, true},
        {"offline", true, true, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ContextMenuFacts facts;
        facts.isOffline = c.offline;
        facts.needsKeys = c.needsKeys;
        facts.hasUnlockedFiles = c.unlocked;
        const QList<MenuEntry> menu = eventContextMenu(facts);
        // When Unlock is offered it must be the very first entry, with a separator right after it.
        EXPECT_EQ(menu.first().command == LibraryCommand::unlockEncryptedClips, c.unlockFirst);
        if (c.unlockFirst) {
            EXPECT_EQ(menu.first().title, "Unlock Encrypted Clips…");
            EXPECT_TRUE(menu.at(1).separator);
        }
        // The Save entry may be anywhere in the menu, so it is found by both its command and its
        // title.
        const bool saves = std::any_of(menu.begin(), menu.end(), [](const MenuEntry &e) {
            return e.command == LibraryCommand::saveDecryptedCopies && e.title == "Save Decrypted Copies…";
        });
        EXPECT_EQ(saves, c.saveCopies);
    }
    // A default MenuState still yields the four encryption commands in the first menu. Only item
    // nodes are collected, so titles of other node kinds are not counted.
    const auto bar = menucommands::menuBar(MenuState{});
    QStringList file;
    for (const MenuNode &n : bar.front().children)
        if (n.kind == MenuNode::Kind::item)
            file << n.title;
    for (const char *title :
         {"Unlock Encrypted Clips…", "Import Keys…", "Export Keys…", "Save Decrypted Copies…"})
        EXPECT_TRUE(file.contains(QString::fromUtf8(title))) << title;
}

} // namespace encryption_texts_test
