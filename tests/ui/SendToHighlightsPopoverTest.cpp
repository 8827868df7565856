#include "highlights/CompilationStore.h"
#include "library/LibraryTestBed.h"
#include "sample/SampleFootage.h"
#include "support/UserInput.h"
#include "support/WindowWait.h"
#include "ui/highlights/SendToCompilationSheet.h"
#include "ui/highlights/ViewerReelControls.h"
#include "ui/library/ContentView.h"
#include "ui/library/FolderChooser.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

namespace send_to_highlights_popover_test
{

namespace
{
struct PopoverChooser : FolderChooser {
    QStringList chooseFolders(const FolderPanelRequest &) override { return {}; }
};

// The library window with the viewer of one generated event open, In and Out set.
struct ViewerBed {
    LibraryTestBed bed;
    std::unique_ptr<CompilationStore> store;
    PopoverChooser chooser;
    std::unique_ptr<ContentView> view;
    ViewerReelControls *controls = nullptr;

    ViewerBed()
    {
        sample::LibrarySpec spec;
        spec.events = 1;
        spec.minutes = 1;
        spec.secondsPerMinute = 4;
        spec.fps = 10;
        EXPECT_EQ(sample::writeLibrary(bed.root + "/footage", spec).size(), 1);
        LibraryViewModel &model = bed.makeModel();
        model.importFolders({bed.root + "/footage/TeslaCam"});
        store = std::make_unique<CompilationStore>(bed.root + "/compilations.json");
        view = std::make_unique<ContentView>(model, *bed.defaults, bed.undo, chooser);
        view->setCompilationStore(*store);
        view->resize(1100, 760);
        view->show();
        EXPECT_TRUE(window_test::waitUntil([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
        view->controller().openEvent(model.clips().front());
        auto *viewer = qobject_cast<ViewerWindow *>(view->topScreen());
        EXPECT_TRUE(viewer && window_test::waitUntil([&] { return viewer->view() != nullptr; }));
        controls = viewer->findChild<ViewerReelControls *>();
        ViewerViewModel &vm = viewer->view()->viewModel();
        vm.setInPoint(MediaTime::fromSeconds(0.5, 600));
        vm.setOutPoint(MediaTime::fromSeconds(2.5, 600));
    }
    SendToCompilationSheet *open()
    {
        controls->openSendPopover();
        QApplication::processEvents();
        return controls->sendSheet();
    }
    // The reel rows as shown, in the list's order.
    std::vector<QToolButton *> rows() const
    {
        std::vector<QToolButton *> shown;
        for (QToolButton *row : controls->sendSheet()->findChildren<QToolButton *>(QStringLiteral("reelRow")))
            if (row->isVisibleTo(controls->sendSheet()))
                shown.push_back(row);
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return shown;
    }
};
} // namespace

// Return in the name field stores one reel with the clip and closes the popover; the form's
// "Create & Add" carries no Alt mnemonic that would store one too.
TEST(SendToHighlightsPopover, ReturnInTheNameFieldCreatesOneReel)
{
    ViewerBed b;
    SendToCompilationSheet *sheet = b.open();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->showsForm());
    QLineEdit *field = sheet->nameField();
    field->setFocus();
    auto *create = sheet->findChild<QPushButton *>(QStringLiteral("createButton"));
    ASSERT_TRUE(create);
    EXPECT_EQ(create->shortcut(), QKeySequence()) << "Alt+A would press Create & Add";
    EXPECT_EQ(create->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
              QStringLiteral("Create & Add"));

    field->selectAll();
    user_input::type(field, QStringLiteral("Rock & Roll"));
    user_input::press(field, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::processEvents();
    ASSERT_EQ(b.store->compilations().size(), 1u);
    EXPECT_EQ(b.store->compilations().front().name, QStringLiteral("Rock & Roll"));
    EXPECT_EQ(b.store->compilations().front().clips.size(), 1u);
    EXPECT_TRUE(!b.controls->sendPopover() || !b.controls->sendPopover()->isVisible());
}

// The popover opens under its button centred, but never past the screen's edge: the button sits
// at the window's right edge, so the popover moves in to stay whole on the screen.
TEST(SendToHighlightsPopover, ThePopoverStaysWholeOnTheScreen)
{
    ViewerBed b;
    QWidget &window = *b.view->window();
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.right() + 1 - window.frameGeometry().width(), screen.top());
    QApplication::processEvents();
    ASSERT_TRUE(b.open());
    const QFrame *popover = b.controls->sendPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    // A shown window here stands 2 pixels in from where it was put (this platform draws no frame
    // but keeps room for one); centred under the button it would reach 60 pixels past the edge.
    const QRect shown = popover->geometry();
    EXPECT_GE(shown.left(), screen.left());
    EXPECT_LE(shown.right(), screen.right() + 2) << "popover from " << shown.left() << " to " << shown.right()
                                                 << " on a screen " << screen.width() << " wide";
}

// The replace prompt belongs to the reel it asked about: choosing another row withdraws it, and
// "Add" then adds to the row chosen. While it shows, the popover is tall enough for the prompt
// and the button bar.
TEST(SendToHighlightsPopover, TheReplacePromptFollowsTheSelectedReel)
{
    ViewerBed b;
    SendToCompilationSheet *sheet = b.open();
    ASSERT_TRUE(sheet);
    sheet->createReelAndAdd(); // "My Highlights" holds the range now
    QApplication::processEvents();
    const Compilation other = b.store->createCompilation(QStringLiteral("Other"));
    QApplication::processEvents();
    const QUuid holding = b.store->compilations()[1].id;
    sheet = b.open();
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(sheet->showsForm());
    auto rows = b.rows();
    ASSERT_EQ(rows.size(), 2u);
    user_input::click(rows[1]); // My Highlights
    QApplication::processEvents();
    user_input::click(sheet->addButton());
    QApplication::processEvents();
    ASSERT_EQ(sheet->duplicateTargetID(), holding);
    QFrame *popover = b.controls->sendPopover();
    ASSERT_TRUE(popover);
    auto *prompt = sheet->findChild<QWidget *>(QStringLiteral("replacePrompt"));
    ASSERT_TRUE(prompt && prompt->isVisible());
    const QRect bar(sheet->addButton()->mapTo(popover, QPoint(0, 0)), sheet->addButton()->size());
    EXPECT_TRUE(popover->rect().contains(bar))
        << "the button bar is cut off: popover " << popover->height() << ", Add at " << bar.bottom();

    rows = b.rows();
    ASSERT_EQ(rows.size(), 2u);
    user_input::click(rows[0]); // Other
    QApplication::processEvents();
    EXPECT_FALSE(sheet->duplicateTargetID().has_value());
    EXPECT_FALSE(prompt->isVisible());
    user_input::click(sheet->addButton());
    QApplication::processEvents();
    EXPECT_EQ(b.store->compilation(other.id)->clips.size(), 1u);
    EXPECT_EQ(b.store->compilation(holding)->clips.size(), 1u);
}

} // namespace send_to_highlights_popover_test
