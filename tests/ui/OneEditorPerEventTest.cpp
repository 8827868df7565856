// Two library windows and one event: the event is edited in one viewer at a time, so that one
// window's edits are never overwritten by the other's.
#include "library/LibraryTestBed.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/library/ContentView.h"
#include "ui/library/FolderChooser.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerWindow.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace one_editor_per_event_test
{

namespace
{
struct NoFolders : FolderChooser {
    QStringList chooseFolders(const FolderPanelRequest &) override { return {}; }
};

ViewerWindow *shownViewer(ContentView &view)
{
    return qobject_cast<ViewerWindow *>(view.topScreen());
}
} // namespace

TEST(OneEditorPerEvent, AnEventOpenInAnotherWindowComesForwardInsteadOfOpeningTwice)
{
    LibraryTestBed bed;
    sample::LibrarySpec spec;
    spec.events = 2;
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    ASSERT_EQ(sample::writeLibrary(bed.root + "/footage", spec).size(), 2);
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/footage/TeslaCam"});
    NoFolders chooser;
    ContentView first(model, *bed.defaults, bed.undo, chooser);
    ContentView second(model, *bed.defaults, bed.undo, chooser);
    for (ContentView *window : {&first, &second}) {
        window->resize(1100, 760);
        window->show();
    }
    ASSERT_TRUE(window_test::waitUntil([&] { return model.isLoaded() && model.clips().size() == 2; }));
    const ClipModel one = model.clips().at(0), other = model.clips().at(1);

    first.controller().openEvent(one);
    ViewerWindow *editor = shownViewer(first);
    ASSERT_TRUE(editor && window_test::waitUntil([&] { return editor->isVisible(); }));

    // The second window does not open a second editor of the same event.
    second.controller().openEvent(one);
    QApplication::processEvents();
    EXPECT_TRUE(second.controller().navigationPath().isEmpty());
    EXPECT_EQ(shownViewer(second), nullptr);
    EXPECT_EQ(shownViewer(first), editor) << "the first window keeps its viewer";

    // Another event opens there as usual; and once the first window has gone back to its
    // list, the event opens in the second window too.
    second.controller().openEvent(other);
    ASSERT_NE(shownViewer(second), nullptr);
    second.controller().popNavigation();
    first.controller().popNavigation();
    QApplication::processEvents();
    second.controller().openEvent(one);
    EXPECT_NE(shownViewer(second), nullptr);
}

} // namespace one_editor_per_event_test
