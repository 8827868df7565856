// What the user did to an event before quitting is still there after the next start: the
// library is built again by a new model over the same settings and stores, on generated
// footage.

#include "LibraryOperationsBed.h"

#include "library/LibraryDefaults.h"
#include "sample/SampleFootage.h"

#include <gtest/gtest.h>

namespace library_restart_test
{

namespace
{

using Tags = QSet<EventTag>;

const QDateTime kStart(QDate(2024, 5, 1), QTime(15, 47, 58));

class LibraryRestart : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        lib = bed.root + "/lib";
        event = writeEvent(lib + "/SavedClips", kStart);
        other = writeEvent(lib + "/SavedClips", kStart.addDays(1));
        bed.makeModel().importFolders({lib});
    }

    // One minute of front camera with its "event.json", named by `start`.
    static QString writeEvent(const QString &parent, const QDateTime &start)
    {
        sample::EventSpec spec;
        spec.start = start;
        spec.minutes = 1;
        spec.secondsPerMinute = 1;
        spec.fps = 10;
        spec.cameras = QStringList{"front"};
        spec.telemetry = false;
        QString error;
        const QString folder = sample::writeEvent(parent, spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        return paths::standardized(folder);
    }

    LibraryViewModel &model() { return *bed.model; }

    // Quits and starts again: a new model over the same settings reloads the library.
    LibraryViewModel &restart()
    {
        LibraryViewModel &restarted = bed.makeModel();
        restarted.reloadLibrary();
        return restarted;
    }

    std::map<QString, double> marks(const char *key)
    {
        return librarydefaults::numbers(*bed.defaults, key).value_or(std::map<QString, double>());
    }

    LibraryOperationsBed bed;
    QString lib;
    QString event;
    QString other;
};

} // namespace

TEST_F(LibraryRestart, AnUndoneRemovalOutlastsTheNextStart)
{
    model().toggleTag(EventTag::red, bed.listed(event));
    model().setNote("Deer", bed.listed(event));
    model().markOpened(bed.listed(event));
    const auto importedBefore = marks("ImportedEventPaths").at(event);
    const auto openedBefore = marks("OpenedEventPaths").at(event);

    model().removeEvent(bed.listed(event));
    model().undoManager().undo();
    ASSERT_NE(findClip(model(), event), nullptr);
    // The marks the removal forgot are back as they were.
    EXPECT_EQ(marks("ImportedEventPaths").count(event), 1u);
    EXPECT_EQ(marks("ImportedEventPaths")[event], importedBefore);
    EXPECT_EQ(marks("OpenedEventPaths")[event], openedBefore);

    LibraryViewModel &restarted = restart();
    EXPECT_EQ(ids(restarted), (QStringList{event, other}));
    const ClipModel *back = findClip(restarted, event);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isOffline);
    EXPECT_EQ(restarted.tags(*back), Tags{EventTag::red});
    EXPECT_EQ(restarted.note(*back), QString("Deer"));

    // Removed again (the redo), it stays out across a start as before.
    restarted.removeEvent(*back);
    EXPECT_EQ(ids(restart()), QStringList{other});
}

TEST_F(LibraryRestart, AFolderRenamedToTheEventNameOutlastsTheNextStartWithItsDate)
{
    model().renameEvent(bed.listed(event), "Test B");
    model().toggleTag(EventTag::blue, bed.listed(event));
    model().setNote("Trip", bed.listed(event));
    const ClipModel before = bed.listed(event);
    ASSERT_TRUE(before.eventDate.has_value());

    const auto result = bed.result([&](auto done) { model().renameEventFolder(bed.listed(event), done); });
    ASSERT_EQ(result, std::nullopt);
    const QString renamed = lib + "/SavedClips/Test B";
    ASSERT_TRUE(QFileInfo(renamed).isDir());
    // The folder keeps the recording's date, which its name no longer carries.
    const ClipModel *now = findClip(model(), event); // the listed record keeps its identifier
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->cacheKey, renamed);
    EXPECT_EQ(now->eventDate, before.eventDate);

    for (int start = 0; start < 2; ++start) {
        LibraryViewModel &restarted = restart();
        EXPECT_EQ(ids(restarted), (QStringList{other, renamed})) << "start " << start;
        const ClipModel *back = findClip(restarted, renamed);
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(back->isOffline);
        EXPECT_EQ(back->name, QString("Test B"));
        EXPECT_EQ(back->eventDate, before.eventDate);
        EXPECT_EQ(back->category, TeslaCamCategory::saved);
        EXPECT_EQ(restarted.tags(*back), Tags{EventTag::blue});
        EXPECT_EQ(restarted.note(*back), QString("Trip"));
        EXPECT_EQ(marks("ImportedEventPaths").count(renamed), 1u);
    }
}

TEST_F(LibraryRestart, SameNamedRenamedFoldersAreDifferentEvents)
{
    // Two events, each renamed to "Trip", in two library folders.
    const QString second = bed.root + "/second/SavedClips";
    const QString third = writeEvent(second, kStart.addDays(2));
    model().importFolders({bed.root + "/second"});
    for (const QString &folder : {event, third}) {
        model().renameEvent(bed.listed(folder), "Trip");
        ASSERT_EQ(bed.result([&](auto done) { model().renameEventFolder(bed.listed(folder), done); }),
                  std::nullopt);
    }
    const QString tripHere = lib + "/SavedClips/Trip";
    const QString tripSecond = second + "/Trip";
    EXPECT_EQ(ids(restart()), (QStringList{other, tripHere, tripSecond}));

    // Taking one out of the library leaves the other listed, now and after the next start.
    model().removeEvent(bed.listed(tripHere));
    EXPECT_EQ(ids(model()), (QStringList{other, tripSecond}));
    LibraryViewModel &restarted = restart();
    EXPECT_EQ(ids(restarted), (QStringList{other, tripSecond}));
    ASSERT_NE(findClip(restarted, tripSecond), nullptr);
    EXPECT_EQ(findClip(restarted, tripSecond)->eventDate, kStart.addDays(2));
}

} // namespace library_restart_test
