// Folders given on the command line or handed over by a later start open in the library where
// they are, and an event folder opens in the viewer.

#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace open_folders_test
{

// Checks that folders handed to the library controller's openFolders are added where they lie on
// disk, and that an event folder among them opens in the viewer. Each test builds a Bed with three
// generated events, a model and a shown ContentView, calls openFolders, then polls through this
// waitUntil. It pumps the event loop in 10 ms slices until the condition holds or the time runs
// out, then checks the condition once more so a success in the last slice still counts.
bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct Bed {
    LibraryTestBed bed;
    ScriptedChooser chooser;
    LibraryViewModel *model = nullptr;
    QMainWindow window;
    ContentView *view = nullptr;
    // The events are written before the model is made; the tests still expect listed() to hold
    // only what openFolders adds.
    Bed()
    {
        LibraryTestBed::makeEvent(bed.root + "/drive/TeslaCam/SavedClips/2024-05-01_10-00-00");
        LibraryTestBed::makeEvent(bed.root + "/drive/TeslaCam/SentryClips/2024-05-02_10-00-00");
        LibraryTestBed::makeEvent(bed.root + "/loose/2024-05-03_10-00-00");
        model = &bed.makeModel();
        view = new ContentView(*model, *bed.defaults, bed.undo, chooser);
        // The main window takes ownership of the view, so the raw new needs no delete.
        window.setCentralWidget(view);
        window.resize(1000, 700);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return model->isLoaded(); }));
    }
    LibraryWindowController &controller() { return view->controller(); }
    QStringList listed() const
    {
        QStringList out;
        for (const ClipModel &c : model->clips())
            out.append(c.folderURL);
        // Sorted so comparisons don't depend on the order in which clips load.
        out.sort();
        return out;
    }
};

TEST(OpenFolders, AnEventFolderIsAddedInPlaceAndOpensInTheViewer)
{
    Bed b;
    const QString event = b.bed.root + "/loose/2024-05-03_10-00-00";
    b.controller().openFolders({event});
    ASSERT_TRUE(waitUntil([&] { return !b.controller().navigationPath().isEmpty(); }));
    const NavigationItem &top = b.controller().navigationPath().last();
    EXPECT_EQ(top.kind, NavigationItem::Kind::event);
    EXPECT_EQ(top.clip.folderURL, event);
    EXPECT_EQ(b.listed(), QStringList{event});
}

TEST(OpenFolders, ATeslaCamFolderAddsItsEventsAndOpensNone)
{
    Bed b;
    b.controller().openFolders({b.bed.root + "/drive/TeslaCam"});
    // Waiting for the import to end as well lets the check below see the final navigation path.
    ASSERT_TRUE(waitUntil([&] { return b.model->clips().size() == 2 && !b.model->isImporting(); }));
    EXPECT_EQ(b.listed(), QStringList({b.bed.root + "/drive/TeslaCam/SavedClips/2024-05-01_10-00-00",
                                       b.bed.root + "/drive/TeslaCam/SentryClips/2024-05-02_10-00-00"}));
    QApplication::processEvents();
    EXPECT_TRUE(b.controller().navigationPath().isEmpty());
}

TEST(OpenFolders, TheFirstEventFolderOfSeveralOpensAndAMissingOneIsSkipped)
{
    Bed b;
    const QString event = b.bed.root + "/drive/TeslaCam/SentryClips/2024-05-02_10-00-00";
    // "/nowhere" is skipped; SavedClips is not itself an event folder, so its one event is listed
    // but not opened, and the Sentry event opens, giving two listed clips.
    b.controller().openFolders({b.bed.root + "/nowhere", b.bed.root + "/drive/TeslaCam/SavedClips", event});
    ASSERT_TRUE(waitUntil([&] { return !b.controller().navigationPath().isEmpty(); }));
    EXPECT_EQ(b.controller().navigationPath().last().clip.folderURL, event);
    EXPECT_EQ(b.listed().size(), 2);
}

} // namespace open_folders_test
