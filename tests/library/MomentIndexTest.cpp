// The library's index of moments: found in the background as the library loads, kept in the
// user's cache, never decoded again for unchanged files, redone for the event whose file changed.

#include "LibraryOperationsBed.h"

#include "library/MomentIndex.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "support/DriveEvent.h"
#include "support/SpecialFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

namespace moment_index_test
{

namespace
{

const QDateTime kStart(QDate(2024, 5, 1), QTime(15, 47, 58));

QString writeMomentsEvent(const QString &parent, const QDateTime &start)
{
    const sample::EventSpec spec = driveEventSpec(sample::DriveKind::moments, start);
    QString error;
    const QString folder = sample::writeEvent(parent, spec, &error);
    EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
    return paths::standardized(folder);
}

void waitUntilIndexed(const MomentIndex &index)
{
    const QDeadlineTimer deadline(120000);
    while (index.isWorking() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(index.isWorking()) << index.doneCount() << " of " << index.totalCount();
}

// Every file below a folder, for "nothing was written here".
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

} // namespace

TEST(MomentIndexTest, ALibraryIsIndexedOnceAndOnlyAChangedEventIsFoundAgainAfterARestart)
{
    LibraryOperationsBed bed;
    const QString lib = bed.root + "/lib";
    const QString first = writeMomentsEvent(lib + "/SavedClips", kStart);
    const QString second = writeMomentsEvent(lib + "/SavedClips", kStart.addDays(1));
    const QStringList before = filesBelow(lib);

    bed.momentExecutor = {}; // the program's worker pool
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    waitUntilIndexed(model.momentIndex());
    EXPECT_EQ(model.momentIndex().decodedCount(), 2);
    EXPECT_EQ(model.momentIndex().doneCount(), model.momentIndex().totalCount());
    for (const QString &event : {first, second}) {
        const auto shown = model.momentIndex().moments(event, MomentPreferences{});
        ASSERT_EQ(shown.size(), sample::plantedMoments().size()) << event.toStdString();
        EXPECT_EQ(shown.front().kind, MomentKind::hardBraking);
    }
    const std::vector<Moment> firstMoments = *model.momentIndex().moments(first);
    EXPECT_EQ(filesBelow(lib), before); // nothing written into the event folders

    // A restart with unchanged files reads every event from the cache.
    LibraryViewModel &restarted = bed.makeModel();
    restarted.reloadLibrary();
    waitUntilIndexed(restarted.momentIndex());
    EXPECT_EQ(restarted.momentIndex().decodedCount(), 0);
    ASSERT_NE(restarted.momentIndex().moments(first), nullptr);
    EXPECT_EQ(*restarted.momentIndex().moments(first), firstMoments);

    // A minute file that changed (another copy, a newer time) redoes that event only.
    QFile changed(QDir(second).entryInfoList({"*front.mp4"}, QDir::Files, QDir::Name).last().filePath());
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        changed.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    changed.close();
    LibraryViewModel &third = bed.makeModel();
    third.reloadLibrary();
    waitUntilIndexed(third.momentIndex());
    EXPECT_EQ(third.momentIndex().decodedCount(), 1);
    EXPECT_EQ(*third.momentIndex().moments(first), firstMoments);
}

// New events are looked at first, then the rest in the order listed; progress counts the pass.
TEST(MomentIndexTest, NewEventsComeFirstAndProgressCountsThePass)
{
    QTemporaryDir cache;
    std::vector<std::pair<MomentIndex::Work, MomentIndex::Done>> held;
    QStringList order;
    MomentIndex::Dependencies deps;
    deps.cacheFolder = cache.path();
    deps.executor = [&](MomentIndex::Work work, MomentIndex::Done done) {
        held.emplace_back(std::move(work), std::move(done));
    };
    deps.finder = [&](const QString &folder) {
        order << folder;
        Moment m;
        m.kind = MomentKind::swerve;
        m.severity = 5;
        m.unit = MomentUnit::metresPerSecondSquared;
        return std::vector<Moment>{m};
    };
    MomentIndex index(AppPools::current().general(), deps);
    int progressSignals = 0;
    QObject::connect(&index, &MomentIndex::progressChanged, [&] { ++progressSignals; });
    index.update({"/a", "/b", "/c"}, {"/c"});
    EXPECT_TRUE(index.isWorking());
    EXPECT_EQ(index.totalCount(), 3);
    while (!held.empty()) {
        auto [work, done] = std::move(held.front());
        held.erase(held.begin());
        done(work());
    }
    EXPECT_EQ(order, (QStringList{"/c", "/a", "/b"}));
    EXPECT_FALSE(index.isWorking());
    EXPECT_EQ(index.doneCount(), 3);
    EXPECT_GE(progressSignals, 4);
    EXPECT_EQ(index.moments("/a", MomentPreferences{}).size(), 1u);
    MomentPreferences noSwerves;
    noSwerves.enabled[size_t(MomentKind::swerve)] = false;
    EXPECT_TRUE(index.moments("/a", noSwerves).empty());

    // An event no longer listed is forgotten; one added is looked at without redoing the rest.
    index.update({"/a", "/d"}, {}, false);
    ASSERT_EQ(held.size(), 1u);
    while (!held.empty()) {
        auto [work, done] = std::move(held.front());
        held.erase(held.begin());
        done(work());
    }
    EXPECT_EQ(order.last(), "/d");
    EXPECT_EQ(index.moments("/b"), nullptr);
}

TEST(MomentIndexTest, ADamagedOrForeignCacheEntryIsFoundAgain)
{
    QTemporaryDir cache;
    QTemporaryDir events;
    const QString folder = events.path() + "/SavedClips/2024-05-01_15-47-58";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray print = momentcache::fingerprint(folder);
    Moment m;
    m.kind = MomentKind::autopilotOff;
    m.peak = 3;
    m.unit = MomentUnit::metresPerSecond;
    m.text = QStringLiteral("Autopilot Off (Brake)");
    ASSERT_TRUE(momentcache::write(cache.path(), folder, print, {m}));
    ASSERT_EQ(momentcache::read(cache.path(), folder, print), (std::vector<Moment>{m}));
    EXPECT_EQ(momentcache::read(cache.path(), folder, "another"), std::nullopt);
    EXPECT_EQ(momentcache::read(cache.path(), folder + "x", print), std::nullopt);

    for (const QByteArray &bytes :
         {QByteArray("{"), QByteArray("[]"),
          QByteArray(R"({"version":1,"folder":"x","fingerprint":"y","moments":[]})")}) {
        QFile file(momentcache::entryPath(cache.path(), folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        EXPECT_EQ(momentcache::read(cache.path(), folder, print), std::nullopt) << bytes.toStdString();
    }
}

// A moment's unit is kept as its text ("m/s²", "°/s", "m/s", none), and an entry with a unit this
// program does not know is found again rather than read half.
TEST(MomentIndexTest, UnitsAreStoredAsTheirTextsAndAnUnknownUnitIsFoundAgain)
{
    QTemporaryDir cache;
    const QString folder = "/events/SavedClips/2024-05-01_15-47-58";
    std::vector<Moment> moments;
    for (MomentUnit unit : {MomentUnit::metresPerSecondSquared, MomentUnit::degreesPerSecond,
                            MomentUnit::metresPerSecond, MomentUnit::none}) {
        Moment m;
        m.kind = MomentKind::swerve;
        m.unit = unit;
        moments.push_back(m);
    }
    ASSERT_TRUE(momentcache::write(cache.path(), folder, "print", moments));
    ASSERT_EQ(momentcache::read(cache.path(), folder, "print"), moments);

    QFile file(momentcache::entryPath(cache.path(), folder));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    nlohmann::json entry = nlohmann::json::parse(file.readAll().toStdString());
    file.close();
    std::vector<std::string> units;
    for (const auto &item : entry.at("moments"))
        units.push_back(item.at("unit").get<std::string>());
    EXPECT_EQ(units, (std::vector<std::string>{"m/s\u00B2", "\u00B0/s", "m/s", ""}));

    entry["moments"][0]["unit"] = "g";
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(entry.dump()));
    file.close();
    EXPECT_EQ(momentcache::read(cache.path(), folder, "print"), std::nullopt);
}

// Whatever stands under an entry's name instead of the entry (a link to an endless device, a pipe
// nobody writes, a link, a file past the cap) is no entry: it is read without following the link,
// waiting on the pipe or reading past the cap, and the moments are found and stored again.
TEST(MomentIndexTest, AnEntryThatIsNoFileIsFoundAgain)
{
    QTemporaryDir cache;
    const QString folder = "/events/SavedClips/2024-05-01_15-47-58";
    Moment m;
    m.kind = MomentKind::hardBraking;
    m.peak = 2;
    m.unit = MomentUnit::degreesPerSecond;
    m.text = QStringLiteral("Hard Braking");
    const QString elsewhere = cache.filePath("elsewhere.json");
    ASSERT_TRUE(momentcache::write(cache.path(), folder, "print", {m}));
    ASSERT_TRUE(QFile::copy(momentcache::entryPath(cache.path(), folder), elsewhere));
    for (const PlantedEntry kind :
         {PlantedEntry::linkToZero, PlantedEntry::fifo, PlantedEntry::linkToFile, PlantedEntry::oversized}) {
        SCOPED_TRACE(plantedName(kind));
        const QString entry = momentcache::entryPath(cache.path(), folder);
        ASSERT_TRUE(plantEntry(entry, kind, elsewhere, (4 << 20) + 1));
        EXPECT_EQ(momentcache::read(cache.path(), folder, "print"), std::nullopt);
        ASSERT_TRUE(momentcache::write(cache.path(), folder, "print", {m, m}));
        EXPECT_EQ(momentcache::read(cache.path(), folder, "print"), (std::vector<Moment>{m, m}));
        EXPECT_FALSE(QFileInfo(entry).isSymLink());
    }
    EXPECT_EQ(momentcache::read(cache.path(), folder, "print"), (std::vector<Moment>{m, m}));
}

// The pool is never left idle between events: the next event's work is handed out while the
// last one's result is still on its way to the GUI thread, and never more than one besides it.
TEST(MomentIndexTest, TheNextEventIsUnderWayWhileAResultTravelsBack)
{
    QTemporaryDir cache;
    // A deque: a result handed back starts the next work, which is added while a held one runs.
    std::deque<std::pair<MomentIndex::Work, MomentIndex::Done>> held;
    MomentIndex::Dependencies deps;
    deps.cacheFolder = cache.path();
    deps.executor = [&](MomentIndex::Work work, MomentIndex::Done done) {
        held.emplace_back(std::move(work), std::move(done));
    };
    QStringList order;
    deps.finder = [&](const QString &folder) {
        order << folder;
        return std::vector<Moment>();
    };
    MomentIndex index(AppPools::current().general(), deps);
    index.update({"/a", "/b", "/c", "/d"});
    ASSERT_EQ(held.size(), 2u);
    // Both ran on the pool; the first result comes back: the third event goes out at once.
    MomentIndex::Result first = held[0].first(), second = held[1].first();
    held[0].second(std::move(first));
    ASSERT_EQ(held.size(), 3u);
    held[1].second(std::move(second));
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(index.doneCount(), 2);
    for (size_t i = 2; i < held.size(); ++i)
        held[i].second(held[i].first());
    EXPECT_EQ(order, (QStringList{"/a", "/b", "/c", "/d"}));
    EXPECT_FALSE(index.isWorking());
    EXPECT_EQ(index.doneCount(), 4);

    // A recheck while an event's work is out: that event waits for it rather than going out twice.
    held.clear();
    index.update({"/a", "/b"});
    ASSERT_EQ(held.size(), 2u);
    held[0].second(held[0].first()); // "/a" ends, "/b" is still out
    index.update({"/a", "/b"});
    ASSERT_EQ(held.size(), 3u); // "/a" again, not a second "/b"
    held[2].second(held[2].first());
    EXPECT_EQ(held.size(), 3u);
    held[1].second(held[1].first());
    ASSERT_EQ(held.size(), 4u); // now "/b" again
    held[3].second(held[3].first());
    EXPECT_FALSE(index.isWorking());
}

// An entry written where the cache folder does not exist yet makes the folder; what is left is
// the entry alone, read back as written.
TEST(MomentIndexTest, AnEntryMakesItsFolderAndLeavesNothingElse)
{
    QTemporaryDir root;
    const QString cache = root.filePath("vantorel-pro/moments");
    Moment m;
    m.kind = MomentKind::hardBraking;
    m.peak = 12.5;
    m.severity = 4.9;
    m.unit = MomentUnit::metresPerSecondSquared;
    m.camera = QStringLiteral("Front");
    m.text = QStringLiteral("Hard Braking");
    QString reason;
    ASSERT_TRUE(momentcache::write(cache, "/events/a", "print", {m}, &reason)) << reason.toStdString();
    ASSERT_TRUE(momentcache::write(cache, "/events/a", "print", {m, m}, &reason)) << reason.toStdString();
    EXPECT_EQ(filesBelow(root.path()), QStringList{momentcache::entryPath(cache, "/events/a")});
    EXPECT_EQ(momentcache::read(cache, "/events/a", "print"), (std::vector<Moment>{m, m}));

    // A cache folder that cannot be made (a file stands in its way) is said so, and nothing is left.
    QFile blocker(root.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(momentcache::write(root.filePath("blocked/moments"), "/events/a", "print", {m}, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(filesBelow(root.path()).size(), 2);
}

} // namespace moment_index_test
