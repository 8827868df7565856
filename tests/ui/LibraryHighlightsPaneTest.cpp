#include "ScriptedChooser.h"
#include "highlights/CompilationStore.h"
#include "library/LibraryTestBed.h"
#include "sample/SampleFootage.h"
#include "ui/highlights/CompilationView.h"
#include "ui/library/ContentView.h"
#include "ui/library/HighlightReelList.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/LibraryWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace library_highlights_pane_test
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
    }
    return true;
}

QToolButton *newReelButton(QWidget &pane)
{
    for (QToolButton *button : pane.findChildren<QToolButton *>())
        if (button->toolTip() == QStringLiteral("New Highlight Reel"))
            return button;
    return nullptr;
}
} // namespace

// The highlights pane of the real library window: the reel list over the store, "+" opening
// the new reel on the window's navigation stack, and the way back to the list.
TEST(LibraryHighlightsPane, ListsReelsAndOpensThemOverTheLibrary)
{
    LibraryTestBed bed;
    sample::LibrarySpec spec;
    spec.events = 1;
    spec.minutes = 1;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    ASSERT_EQ(sample::writeLibrary(bed.root + "/footage", spec).size(), 1);
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/footage/TeslaCam"});
    CompilationStore store(bed.root + "/compilations.json");

    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    view.setCompilationStore(store);
    view.resize(900, 640);
    view.show();
    ASSERT_TRUE(waitFor([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
    LibraryWindowController &c = view.controller();
    HighlightReelList *reels = view.highlightReelList();
    ASSERT_TRUE(reels);
    EXPECT_FALSE(reels->isVisible()); // the events pane comes first

    auto *sidebar = view.findChild<LibrarySidebar *>();
    ASSERT_TRUE(sidebar);
    sidebar->paneButton(1).click();
    EXPECT_EQ(c.sidebarPane(), SidebarPane::compilations);
    EXPECT_TRUE(reels->isVisible());
    EXPECT_TRUE(reels->showsEmptyState());
    // Every line of the empty state's hint fits (it wraps at 200 points).
    auto *hint = reels->findChild<QLabel *>(QStringLiteral("emptyHint"));
    ASSERT_TRUE(hint);
    EXPECT_GE(hint->heightForWidth(hint->width()), hint->fontMetrics().height() * 2);
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));

    // "+" creates "Untitled Compilation" and opens it at once.
    QToolButton *add = newReelButton(*reels);
    ASSERT_TRUE(add);
    add->click();
    ASSERT_EQ(store.compilations().size(), 1u);
    const QUuid id = store.compilations().front().id;
    ASSERT_EQ(view.navigationDepth(), 1);
    EXPECT_EQ(c.navigationPath().back().kind, NavigationItem::Kind::compilation);
    EXPECT_EQ(c.navigationPath().back().compilationID, id);
    EXPECT_FALSE(model.listVisible());
    auto *screen = qobject_cast<CompilationView *>(view.topScreen());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->controller().compilationID(), id);
    EXPECT_EQ(screen->headerName(), QStringLiteral("Untitled Compilation"));
    EXPECT_TRUE(screen->showsEmptyState());
    // The screen reads the reel from the store: a rename elsewhere shows once the change lands.
    store.rename(id, QStringLiteral("Track day"));
    ASSERT_TRUE(waitFor([&] { return screen->headerName() == QStringLiteral("Track day"); }));

    // Back to the list: the pane is still the highlights, now with the reel's row.
    view.popNavigation();
    EXPECT_EQ(view.navigationDepth(), 0);
    EXPECT_TRUE(model.listVisible());
    EXPECT_EQ(c.sidebarPane(), SidebarPane::compilations);
    EXPECT_TRUE(reels->isVisible());
    EXPECT_FALSE(reels->showsEmptyState());
    EXPECT_EQ(reels->listView()->model()->rowCount(), 1);

    // A click on a row opens that reel; a reel deleted meanwhile reads as the placeholder reel.
    reels->openCompilation(id);
    ASSERT_EQ(view.navigationDepth(), 1);
    screen = qobject_cast<CompilationView *>(view.topScreen());
    ASSERT_TRUE(screen);
    store.deleteCompilation(id);
    ASSERT_TRUE(waitFor([&] { return screen->headerName() == QStringLiteral("Highlight Reel"); }));
    EXPECT_TRUE(screen->showsEmptyState());
    view.popNavigation();
    EXPECT_EQ(view.navigationDepth(), 0);
    EXPECT_TRUE(reels->showsEmptyState());

    // Back to the events pane through the switch.
    sidebar->paneButton(0).click();
    EXPECT_EQ(c.sidebarPane(), SidebarPane::events);
    EXPECT_FALSE(reels->isVisible());
}

// Without a store the pane stays empty and nothing can open a reel screen by mistake.
TEST(LibraryHighlightsPane, WithoutAStoreThePaneIsEmpty)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    EXPECT_EQ(view.highlightReelList(), nullptr);
    view.controller().openCompilation(QUuid::createUuid());
    EXPECT_EQ(view.navigationDepth(), 1);
    EXPECT_EQ(qobject_cast<CompilationView *>(view.topScreen()), nullptr);
    view.popNavigation();
    EXPECT_EQ(view.navigationDepth(), 0);
}

} // namespace library_highlights_pane_test
