// The library window over two copies of one TeslaCam tree: the library lists each recording
// once, and when it leaves a folder out because another folder of the same recording is listed,
// the window says which folder and why; no event is shown as moved that did not move, and a
// reload loses nothing without a word.
#include "ScriptedChooser.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryTestBed.h"
#include "model/AudioMixSettings.h"
#include "sample/SampleFootage.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "usb/USBImportManager.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

namespace library_namesake_import_test
{

namespace
{

bool waitFor(const std::function<bool()> &condition, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The alerts the window has open.
QList<QMessageBox *> openAlerts(QWidget &window)
{
    QList<QMessageBox *> open;
    for (QMessageBox *box : window.findChildren<QMessageBox *>())
        if (box->isVisible())
            open.append(box);
    return open;
}

QString alertText(QMessageBox *box)
{
    return box->text() + "\n" + box->informativeText();
}

// Two TeslaCam trees written from one sample library: "first" holds a Saved and a Sentry event,
// "second" the same two (same folder names) and a Recent event of its own.
struct TwoTrees {
    LibraryTestBed bed;
    QString first, second;
    QStringList firstEvents, secondEvents;

    TwoTrees()
    {
        sample::LibrarySpec spec;
        spec.minutes = 1;
        spec.secondsPerMinute = 1;
        spec.fps = 10;
        QString error;
        spec.events = 2;
        firstEvents = sample::writeLibrary(bed.root + "/first", spec, &error);
        EXPECT_EQ(firstEvents.size(), 2) << error.toStdString();
        spec.events = 3;
        secondEvents = sample::writeLibrary(bed.root + "/second", spec, &error);
        EXPECT_EQ(secondEvents.size(), 3) << error.toStdString();
        first = bed.root + "/first/TeslaCam";
        second = bed.root + "/second/TeslaCam";
        for (QString &path : firstEvents)
            path = paths::standardized(path);
        for (QString &path : secondEvents)
            path = paths::standardized(path);
    }
    // What the library lists: the first tree's events and the second's own one, sorted.
    QStringList listed() const
    {
        QStringList list{firstEvents[0], firstEvents[1], secondEvents[2]};
        list.sort();
        return list;
    }
    QString savedName() const { return paths::lastComponent(firstEvents.at(0)); }
};

// The window over the library, shown.
struct Window {
    ScriptedChooser chooser;
    ContentView view;
    Window(LibraryTestBed &bed, LibraryViewModel &model) : view(model, *bed.defaults, bed.undo, chooser)
    {
        view.resize(1000, 640);
        view.show();
    }
    void importThrough(const QString &folder)
    {
        chooser.answers = {{folder}};
        view.controller().openImportPanel();
    }
};

// Every file below `folder` with a hash of its bytes, sorted: what must not change.
QStringList filesWithHashes(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        out.append(path + " " + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
    }
    out.sort();
    return out;
}

void expectNothingMoved(const LibraryViewModel &model)
{
    for (const ClipModel &clip : model.clips())
        EXPECT_FALSE(clip.isMoved) << clip.id.toStdString();
}

} // namespace

// Importing the second tree next to the first: its copies of the listed events stay out, the
// window names them and the folders listed in their place, and its own event comes in. After a
// reload and a restart the library lists the same events, none of them as moved, with no alert.
TEST(LibraryNamesakeImport, ACopyOfAListedEventIsLeftOutWithANotice)
{
    TwoTrees trees;
    LibraryViewModel &model = trees.bed.makeModel();
    {
        Window window(trees.bed, model);
        ASSERT_TRUE(waitFor([&] { return model.isLoaded(); }));
        window.importThrough(trees.first);
        ASSERT_TRUE(waitFor([&] { return model.clips().size() == 2 && !model.isImporting(); }));
        EXPECT_TRUE(openAlerts(window.view).isEmpty());

        window.importThrough(trees.second);
        ASSERT_TRUE(waitFor([&] { return !model.isImporting() && !model.isRebuildingClips(); }));
        EXPECT_EQ(ids(model), trees.listed());
        expectNothingMoved(model);
        ASSERT_TRUE(waitFor([&] { return !openAlerts(window.view).isEmpty(); }))
            << "nothing says why two folders of the second tree are not listed";
        const QList<QMessageBox *> alerts = openAlerts(window.view);
        ASSERT_EQ(alerts.size(), 1);
        const QString text = alertText(alerts.first());
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(text.contains(paths::parentOf(trees.secondEvents[i]))) << text.toStdString();
            EXPECT_TRUE(text.contains(paths::parentOf(trees.firstEvents[i]))) << text.toStdString();
            EXPECT_TRUE(text.contains(paths::lastComponent(trees.secondEvents[i]))) << text.toStdString();
        }
        EXPECT_FALSE(text.contains(paths::lastComponent(trees.secondEvents[2]))) << text.toStdString();
        if (const QString dir = qEnvironmentVariable("VP_SHOT_DIR"); !dir.isEmpty())
            alerts.first()->grab().save(dir + "/library-left-out.png"); // for looking at it by eye
        alerts.first()->accept();
        EXPECT_TRUE(waitFor([&] { return openAlerts(window.view).isEmpty(); }));
        EXPECT_TRUE(model.leftOutEvents().isEmpty()) << "told once";

        // The reload the window runs when its list comes back lists the same, says nothing.
        bool reloaded = false;
        model.reloadLibrary([&] { reloaded = true; });
        ASSERT_TRUE(waitFor([&] { return reloaded; }));
        EXPECT_EQ(ids(model), trees.listed());
        expectNothingMoved(model);
        QCoreApplication::processEvents();
        EXPECT_TRUE(openAlerts(window.view).isEmpty());
    }

    // A restart: the same.
    LibraryViewModel &restarted = trees.bed.makeModel();
    Window window(trees.bed, restarted);
    ASSERT_TRUE(waitFor([&] { return restarted.isLoaded() && restarted.clips().size() == 3; }));
    EXPECT_EQ(ids(restarted), trees.listed());
    expectNothingMoved(restarted);
    QCoreApplication::processEvents();
    EXPECT_TRUE(openAlerts(window.view).isEmpty());
}

// A library that registered both copies of a recording (as imports did before they compared
// names), the later one holding an audio mix: the reload keeps one per name, the earlier one,
// not shown as moved, and the window names the copy it left out; the copy's folder and its mix
// stay as they were. The next reload says nothing more.
TEST(LibraryNamesakeImport, AReloadThatLeavesOutARegisteredCopySaysSo)
{
    TwoTrees trees;
    const QString copy = trees.secondEvents[0];
    {
        // Both trees registered, the second's copy marked later than the first's event.
        LibraryViewModel &model = trees.bed.makeModel();
        model.saveFolderBookmarks({trees.first, trees.second});
        LibraryViewModel::Timestamps marks;
        marks[trees.firstEvents[0]] = 100;
        marks[trees.firstEvents[1]] = 100;
        marks[copy] = 200;
        marks[trees.secondEvents[2]] = 200;
        librarydefaults::setNumbers(*trees.bed.defaults, "ImportedEventPaths", marks);
        AudioMixSettings mix;
        mix.musicVolume = 0.5;
        ASSERT_TRUE(trees.bed.sidecar->saveAudioMix(mix, copy));
        ASSERT_TRUE(trees.bed.sidecar->flush(copy));
    }
    const QByteArray sidecarBefore = [&] {
        QFile file(EventSidecarStore::filePath(copy));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(sidecarBefore.isEmpty());

    LibraryViewModel &model = trees.bed.makeModel();
    Window window(trees.bed, model);
    ASSERT_TRUE(waitFor([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
    EXPECT_EQ(ids(model), trees.listed());
    expectNothingMoved(model);
    ASSERT_TRUE(waitFor([&] { return !openAlerts(window.view).isEmpty(); }))
        << "the copy holding an audio mix went from the list without a word";
    const QString text = alertText(openAlerts(window.view).first());
    EXPECT_TRUE(text.contains(paths::parentOf(copy))) << text.toStdString();
    EXPECT_TRUE(text.contains(trees.savedName())) << text.toStdString();
    EXPECT_TRUE(text.contains(paths::parentOf(trees.firstEvents[0]))) << text.toStdString();
    openAlerts(window.view).first()->accept();
    QFile file(EventSidecarStore::filePath(copy));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), sidecarBefore);

    bool reloaded = false;
    model.reloadLibrary([&] { reloaded = true; });
    ASSERT_TRUE(waitFor([&] { return reloaded; }));
    EXPECT_EQ(ids(model), trees.listed());
    expectNothingMoved(model);
    QCoreApplication::processEvents();
    EXPECT_TRUE(openAlerts(window.view).isEmpty());
}

// Two recordings saved under one folder name in two places (as two cars, or two seeds of the
// sample library, make them): the library lists the first, opened from the command line. In a
// later start the user opens or imports the second event folder itself, by each way the window
// offers. That folder is what was asked for: it is listed in place of its namesake (the library
// still lists each name once), the window names the folder it replaced, the command line opens
// it in the viewer, and a restart lists it still. No file of either folder changes.
TEST(LibraryNamesakeImport, AnEventFolderChosenItselfIsListedInPlaceOfItsNamesake)
{
    using Choose = std::function<void(Window &, LibraryViewModel &, const QString &)>;
    struct Case {
        const char *how;
        Choose choose;
        bool opensViewer;
    };
    const Case cases[] = {
        {"command line",
         [](Window &w, LibraryViewModel &, const QString &f) { w.view.controller().openFolders({f}); }, true},
        {"Import panel", [](Window &w, LibraryViewModel &, const QString &f) { w.importThrough(f); }, false},
        {"drop",
         [](Window &w, LibraryViewModel &, const QString &f) { w.view.controller().handleFolderDrop({f}); },
         false},
        {"drive browser's Open in Place",
         [](Window &w, LibraryViewModel &m, const QString &f) {
             DriveEventItem item;
             item.id = QUuid::createUuid();
             item.folderURL = f;
             item.categoryName = "SavedClips";
             item.name = paths::lastComponent(f);
             w.view.usbManager().openSelectedInPlace({item}, m);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        LibraryTestBed bed;
        sample::LibrarySpec spec;
        spec.events = 1;
        spec.minutes = 1;
        spec.secondsPerMinute = 1;
        spec.fps = 10;
        QString error;
        const QStringList a = sample::writeLibrary(bed.root + "/a", spec, &error);
        spec.seed = 2;
        const QStringList b = sample::writeLibrary(bed.root + "/b", spec, &error);
        ASSERT_EQ(a.size(), 1) << error.toStdString();
        ASSERT_EQ(b.size(), 1) << error.toStdString();
        const QString first = paths::standardized(a.first());
        const QString second = paths::standardized(b.first());
        ASSERT_EQ(paths::lastComponent(first), paths::lastComponent(second));
        const QStringList filesBefore = filesWithHashes(bed.root + "/a") + filesWithHashes(bed.root + "/b");
        ASSERT_NE(filesWithHashes(first).replaceInStrings(first, QString()),
                  filesWithHashes(second).replaceInStrings(second, QString()))
            << "two recordings, not two copies of one";
        {
            LibraryViewModel &model = bed.makeModel();
            Window window(bed, model);
            window.view.controller().openFolders({first});
            ASSERT_TRUE(waitFor([&] { return !window.view.controller().navigationPath().isEmpty(); }));
            EXPECT_EQ(ids(model), QStringList{first});
        }
        {
            LibraryViewModel &model = bed.makeModel();
            Window window(bed, model);
            ASSERT_TRUE(waitFor([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
            ASSERT_EQ(ids(model), QStringList{first});

            c.choose(window, model, second);
            ASSERT_TRUE(waitFor([&] { return !model.isImporting() && !model.isRebuildingClips(); }));
            EXPECT_EQ(ids(model), QStringList{second});
            if (c.opensViewer) {
                ASSERT_TRUE(waitFor([&] { return !window.view.controller().navigationPath().isEmpty(); }))
                    << "the viewer did not open the folder given";
                const NavigationItem &top = window.view.controller().navigationPath().last();
                EXPECT_EQ(top.kind, NavigationItem::Kind::event);
                EXPECT_EQ(top.clip.folderURL, second);
            }
            ASSERT_TRUE(waitFor([&] { return !openAlerts(window.view).isEmpty(); }))
                << "nothing says why the first folder is no longer listed";
            const QString text = alertText(openAlerts(window.view).first());
            EXPECT_TRUE(text.contains(paths::parentOf(first))) << text.toStdString();
            EXPECT_TRUE(text.contains(paths::parentOf(second))) << text.toStdString();
            openAlerts(window.view).first()->accept();
        }
        // A restart lists the folder chosen, without a word.
        LibraryViewModel &model = bed.makeModel();
        Window window(bed, model);
        ASSERT_TRUE(waitFor([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
        EXPECT_EQ(ids(model), QStringList{second});
        QCoreApplication::processEvents();
        EXPECT_TRUE(openAlerts(window.view).isEmpty());
        EXPECT_EQ(filesWithHashes(bed.root + "/a") + filesWithHashes(bed.root + "/b"), filesBefore);
    }
}

} // namespace library_namesake_import_test
