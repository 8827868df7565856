// A damaged file of the user's, opened in the real windows: an event's record in the viewer, the
// settings in the library. The file is kept under a name of its own as the window opens, the
// window says once what was lost and where the copy is, and nothing is written in the record's
// place until the user changes something.
#include "ScriptedChooser.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryTestBed.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/library/ContentView.h"

#include <QMainWindow>
#include <QMessageBox>

namespace damaged_files_notice_test
{

namespace
{

using viewer_window_test::GeneratedEvent;
using window_test::pumpFor;
using window_test::waitUntil;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList copiesOf(const QString &path)
{
    const QFileInfo info(path);
    QStringList copies;
    for (const QString &name :
         QDir(info.absolutePath()).entryList({info.fileName() + ".unreadable*"}, QDir::Files | QDir::Hidden))
        copies << info.absolutePath() + "/" + name;
    return copies;
}

} // namespace

TEST(DamagedFilesNotice, TheViewerKeepsADamagedRecordSaysWhereAndWritesOnlyAfterAnEdit)
{
    GeneratedEvent event(QTime(9, 0, 0));
    const QString file = EventSidecarStore::filePath(event.folder);
    const QByteArray damage = "{\"version\":1,\"note\":\"half a no";
    writeBytes(file, damage);
    EventSidecarStore store(OrderedFileWriter::shared(), EventSidecarStore::Saving::background);

    ViewerWindow window(event.folder, *event.defaults, AppPools::current(), nullptr, nullptr, false, &store);
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1000, 700)));
    ASSERT_TRUE(waitUntil([&] { return window.setAsideNotice() != nullptr; }));
    const QStringList copies = copiesOf(file);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileBytes(copies[0]), damage);
    QMessageBox *notice = window.setAsideNotice();
    EXPECT_TRUE(notice->informativeText().contains(copies[0])) << notice->informativeText().toStdString();

    // Every save the window had waiting is made: none of them is the user's, so nothing lands.
    ViewerViewModel &vm = window.view()->viewModel();
    vm.flushPendingSaves();
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    notice->close();
    pumpFor(20);

    // The first edit starts a new record; the copy stays, and nothing is told again.
    vm.setInPoint(MediaTime::fromSeconds(0.5, 600));
    vm.flushPendingSaves();
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(file));
    const auto onDisk = EventSidecarStore::readCurrentFile(*OrderedFileWriter::shared(), event.folder);
    ASSERT_TRUE(onDisk && onDisk->inPoint);
    EXPECT_NEAR(onDisk->inPoint->toMediaTime().seconds(), 0.5, 0.01);
    EXPECT_EQ(copiesOf(file), copies);
    EXPECT_EQ(fileBytes(copies[0]), damage);
    EXPECT_EQ(window.setAsideNotice(), nullptr);
}

TEST(DamagedFilesNotice, TheLibraryOpensOnADamagedSettingsFileSayingTheListWasLostAndWhere)
{
    LibraryTestBed bed;
    const QString settings = bed.root + "/defaults.json";
    bed.defaults.reset();
    const QByteArray damage = "{\"LibraryBookmarks\": [{\"$data\": \"ey";
    writeBytes(settings, damage);
    bed.defaults = std::make_unique<UserDefaults>(settings);
    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    QMainWindow window;
    auto *view = new ContentView(model, *bed.defaults, bed.undo, chooser);
    window.setCentralWidget(view);
    window.resize(1100, 760);
    window.show();

    ASSERT_TRUE(waitUntil([&] { return view->setAsideNotice() != nullptr; }));
    const QStringList copies = copiesOf(settings);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileBytes(copies[0]), damage);
    const QString text = view->setAsideNotice()->informativeText();
    EXPECT_TRUE(text.contains(copies[0])) << text.toStdString();
    EXPECT_TRUE(text.contains("list")) << text.toStdString();
    view->setAsideNotice()->close();
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded(); }));
    pumpFor(50);
    EXPECT_EQ(view->setAsideNotice(), nullptr);
    EXPECT_EQ(fileBytes(copies[0]), damage);
}

// One damaged entry of the library's folders: the library opens with every other folder's events,
// says once that an entry was left out and which file keeps it, and the file keeps it as it was.
TEST(DamagedFilesNotice, TheLibraryLeavesOutADamagedEntryAloneAndSaysSoOnce)
{
    LibraryTestBed bed;
    const QString settings = bed.root + "/defaults.json";
    const QString events = bed.root + "/local";
    const QString first = LibraryTestBed::makeEvent(events + "/SavedClips/2024-05-01_12-30-45");
    const QString second = LibraryTestBed::makeEvent(events + "/SentryClips/2024-05-02_08-00-00");
    bed.makeModel().importFolders({events});
    ASSERT_EQ(ids(*bed.model), QStringList({first, second}));
    ASSERT_TRUE(bed.defaults->sync());
    bed.model.reset();
    bed.defaults.reset();
    Json document = *json::parse(fileBytes(settings));
    const Json damaged = Json::object({{"$data", "!!!"}});
    document["ClipFolderBookmarks"]["/media/gone"] = damaged;
    writeBytes(settings, json::dump(document));

    bed.defaults = std::make_unique<UserDefaults>(settings);
    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    QMainWindow window;
    auto *view = new ContentView(model, *bed.defaults, bed.undo, chooser);
    window.setCentralWidget(view);
    window.resize(1100, 760);
    window.show();

    ASSERT_TRUE(waitUntil([&] { return view->unreadableEntriesNotice() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded(); }));
    EXPECT_EQ(ids(model), QStringList({first, second}));
    const QString text = view->unreadableEntriesNotice()->informativeText();
    EXPECT_TRUE(text.startsWith("One entry")) << text.toStdString();
    EXPECT_TRUE(text.contains(settings)) << text.toStdString();
    EXPECT_EQ(view->setAsideNotice(), nullptr);
    view->unreadableEntriesNotice()->close();

    // Read again and written: not told again, and the entry is still there as it was.
    model.reloadLibrary();
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded(); }));
    librarydefaults::setStringArray(*bed.defaults, "ExcludedEventPaths", {bed.root + "/elsewhere"});
    ASSERT_TRUE(bed.defaults->sync());
    pumpFor(50);
    EXPECT_EQ(view->unreadableEntriesNotice(), nullptr);
    EXPECT_EQ(json::parse(fileBytes(settings))->at("ClipFolderBookmarks").at("/media/gone"), damaged);
}

} // namespace damaged_files_notice_test
