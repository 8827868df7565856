// The Edit menu's Undo and Redo follow the library's history while the list is the active screen.

#include "LibraryTestBed.h"

#include <gtest/gtest.h>

#include <functional>

namespace library_undo_menu_test
{

namespace
{
struct UndoMenuCase {
    const char *name;
    std::function<void(LibraryViewModel &, const ClipModel &)> edit;
};

const UndoMenuCase undoMenuCases[] = {
    {"rename", [](LibraryViewModel &m, const ClipModel &c) { m.renameEvent(c, "Trip"); }},
    {"toggle a tag", [](LibraryViewModel &m, const ClipModel &c) { m.toggleTag(EventTag::red, c); }},
    {"clear the tags", [](LibraryViewModel &m, const ClipModel &c) { m.clearTags(c); }},
    {"remove", [](LibraryViewModel &m, const ClipModel &c) { m.removeEvent(c); }},
};
} // namespace

TEST(LibraryUndoMenu, EveryEditThatRegistersAStepEnablesUndoAndThenRedo)
{
    for (const UndoMenuCase &c : undoMenuCases) {
        SCOPED_TRACE(c.name);
        LibraryTestBed bed;
        const QString folder = LibraryTestBed::makeEvent(bed.root + "/lib/2024-05-01_10-00-00");
        LibraryViewModel &model = bed.makeModel();
        model.importFolders({bed.root + "/lib"});
        const ClipModel event = bed.listed(folder);
        ASSERT_FALSE(bed.undo.canUndo());

        c.edit(model, event);
        EXPECT_TRUE(bed.undo.canUndo());
        EXPECT_FALSE(bed.undo.canRedo());
        bed.undo.undoAction()();
        EXPECT_FALSE(bed.undo.canUndo());
        EXPECT_TRUE(bed.undo.canRedo());
        bed.undo.redoAction()();
        EXPECT_TRUE(bed.undo.canUndo());
        EXPECT_FALSE(bed.undo.canRedo());
    }
}

// While a screen is pushed over the list, the Edit menu is that screen's; coming back gives it
// to the library again, with what was done meanwhile.
TEST(LibraryUndoMenu, APushedScreenKeepsTheMenuUntilTheListIsBack)
{
    LibraryTestBed bed;
    const QString folder = LibraryTestBed::makeEvent(bed.root + "/lib/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/lib"});
    const ClipModel event = bed.listed(folder);
    bool viewerUndid = false;
    model.setListVisible(false);
    bed.undo.setCanUndo(false);
    bed.undo.setUndoAction([&] { viewerUndid = true; });

    model.renameEvent(event, "Renamed from the viewer");
    EXPECT_FALSE(bed.undo.canUndo());
    bed.undo.undoAction()();
    EXPECT_TRUE(viewerUndid);

    model.setListVisible(true);
    EXPECT_TRUE(bed.undo.canUndo());
    bed.undo.undoAction()();
    EXPECT_EQ(bed.listed(folder).name, "2024-05-01_10-00-00");
}

} // namespace library_undo_menu_test
