/*
 * Exercises the sheet that sends a viewer range into a reel, using a real CompilationStore in a
 * temporary folder. A first send offers a form proposing "My Highlights"; names are trimmed, and a
 * blank name falls back to that proposal. Adding a clip that matches a stored one by camera and
 * near range asks before replacing it, and the replacement keeps the stored clip's position and
 * transition. A counter on the dismissed signal tells when the sheet closes.
 */
#include "ui/highlights/SendToCompilationSheet.h"
#include "highlights/CompilationStore.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace send_to_compilation_sheet_test
{

namespace
{
// Every call gets a fresh id and the same event; only camera and range tell two sent clips apart.
CompilationClip sentClip(double in, double out, const char *camera = "Front")
{
    CompilationClip c;
    c.id = QUuid::createUuid();
    c.eventFolderPath = QStringLiteral("/cars/TeslaCam/SavedClips/2024-05-01_10-00-00");
    c.eventName = QStringLiteral("Bridge");
    c.cameraLabel = QString::fromLatin1(camera);
    c.inSeconds = in;
    c.outSeconds = out;
    return c;
}

struct SendSheetBed {
    // Declared before store so the folder exists when store is built from its path.
    QTemporaryDir dir;
    CompilationStore store{dir.filePath(QStringLiteral("compilations.json"))};
};
} // namespace

// The first send ever: the form with "My Highlights", no "Back"; "Create & Add" stores the clip
// as the new reel's only clip and closes.
TEST(SendToCompilationSheet, FirstSendCreatesMyHighlights)
{
    SendSheetBed bed;
    SendToCompilationSheet sheet(bed.store, sentClip(2, 8));
    int dismissed = 0;
    QObject::connect(&sheet, &SendToCompilationSheet::dismissed, [&] { ++dismissed; });
    EXPECT_TRUE(sheet.showsForm());
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("My Highlights"));
    // A first send has no list to go back to, so Back is hidden.
    EXPECT_FALSE(sheet.backButton()->isVisibleTo(&sheet));
    sheet.createReelAndAdd();
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(bed.store.compilations().size(), 1u);
    EXPECT_EQ(bed.store.compilations().front().name, QStringLiteral("My Highlights"));
    ASSERT_EQ(bed.store.compilations().front().clips.size(), 1u);
    EXPECT_DOUBLE_EQ(bed.store.compilations().front().clips.front().inSeconds, 2);
}

TEST(SendToCompilationSheet, NamesAreTrimmedAndTheFormAlwaysOpensOnTheProposal)
{
    SendSheetBed bed;
    bed.store.createCompilation(QStringLiteral("Old"));
    QCoreApplication::processEvents();
    SendToCompilationSheet sheet(bed.store, sentClip(2, 8));
    // With a reel already stored, the sheet opens on the list instead of the form.
    EXPECT_FALSE(sheet.showsForm());
    sheet.showNewForm();
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("My Highlights"));
    sheet.setNewName(QStringLiteral("Typed"));
    // Going back discards the typed name; the form reopens on the proposal.
    sheet.back();
    sheet.showNewForm();
    EXPECT_EQ(sheet.newName(), QStringLiteral("My Highlights"));
    sheet.setNewName(QStringLiteral("  Coast \n"));
    sheet.createReelAndAdd();
    // "  Coast \n" is trimmed to "Coast"; new reels are listed first.
    EXPECT_EQ(bed.store.compilations().front().name, QStringLiteral("Coast")); // new reels go first
    SendToCompilationSheet blank(bed.store, sentClip(2, 8));
    blank.showNewForm();
    // A name of only blanks falls back to "My Highlights".
    blank.setNewName(QStringLiteral("   "));
    blank.createReelAndAdd();
    EXPECT_EQ(bed.store.compilations().front().name, QStringLiteral("My Highlights"));
}

TEST(SendToCompilationSheet, AddAsksBeforeReplacingTheSameRange)
{
    SendSheetBed bed;
    const Compilation reel = bed.store.createCompilation(QStringLiteral("Trip"));
    CompilationClip stored = sentClip(2, 8);
    stored.transition = ClipTransition::whiteFlash;
    stored.transitionDuration = 1.5;
    bed.store.addClip(sentClip(20, 30), reel.id);
    // The stored clip sits in the middle of three.
    bed.store.addClip(stored, reel.id);
    bed.store.addClip(sentClip(40, 50), reel.id);

    // 2.009 and 7.995 lie 0.009 s and 0.005 s from 2 and 8, both under 0.01 s, so this counts as
    // the same range.
    SendToCompilationSheet sheet(bed.store, sentClip(2.009, 7.995));
    int dismissed = 0;
    QObject::connect(&sheet, &SendToCompilationSheet::dismissed, [&] { ++dismissed; });
    // Add stays disabled until a reel is selected.
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    sheet.addToSelectedReel(); // nothing selected: nothing happens
    EXPECT_EQ(dismissed, 0);
    sheet.selectReel(reel.id);
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    const auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, QStringLiteral("3 clips"));
    EXPECT_TRUE(rows[0].checked);
    sheet.addToSelectedReel();
    // A duplicate sets the prompt's target instead of adding, so the sheet stays open.
    EXPECT_EQ(sheet.duplicateTargetID(), reel.id);
    EXPECT_EQ(dismissed, 0);
    sheet.cancelReplace(); // the list again, the reel still selected; "Add" asks again
    EXPECT_FALSE(sheet.duplicateTargetID().has_value());
    EXPECT_EQ(sheet.selectedID(), reel.id);
    sheet.addToSelectedReel();
    ASSERT_TRUE(sheet.duplicateTargetID().has_value());
    // The replacement takes the new In of 2.009 at index 1 and keeps the stored clip's white flash
    // lasting 1.5 s.
    sheet.replaceInSelectedReel();
    EXPECT_EQ(dismissed, 1);
    const Compilation &after = *bed.store.compilation(reel.id);
    ASSERT_EQ(after.clips.size(), 3u);
    EXPECT_DOUBLE_EQ(after.clips[1].inSeconds, 2.009);
    EXPECT_EQ(after.clips[1].transition, ClipTransition::whiteFlash);
    EXPECT_DOUBLE_EQ(after.clips[1].transitionDuration, 1.5);

    // Another camera, or a range 0.01 s or more away, is no duplicate: appended at once.
    for (const CompilationClip &other : {sentClip(2, 8, "Rear"), sentClip(2.02, 8)}) {
        SendToCompilationSheet again(bed.store, other);
        again.selectReel(reel.id);
        again.addToSelectedReel();
        EXPECT_FALSE(again.duplicateTargetID().has_value());
    }
    // The three stored clips plus the two appended make 5.
    EXPECT_EQ(bed.store.compilation(reel.id)->clips.size(), 5u);
}

} // namespace send_to_compilation_sheet_test
