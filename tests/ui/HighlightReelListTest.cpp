/*
 * Tests the highlight-reel list in two parts. The first covers the row helpers (count and duration
 * texts, the order of tag dots, hit areas within a row's layout). The second covers the list
 * widget over a CompilationStore that writes a JSON file in a temporary folder. The widget
 * creates, opens, renames, tags and deletes reels through the store and reports opens through
 * openRequested. Notes are edited in place and written to the store at once, but to its file only
 * after a pause. Row glyphs are drawn from a cache of tinted symbols.
 */
#include "ui/library/HighlightReelList.h"
#include "highlights/CompilationStore.h"
#include "platform/drawing/Symbols.h"
#include "ui/library/HighlightReelRows.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace highlight_reel_list_test
{

namespace
{
// A clip with a fresh id that runs from in to in + seconds; a negative length puts Out before In.
CompilationClip clipOf(double seconds, double in = 0)
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.inSeconds = in;
    clip.outSeconds = in + seconds;
    return clip;
}
} // namespace

TEST(HighlightReelRows, SummaryTexts)
{
    Compilation reel;
    EXPECT_EQ(highlightreelrows::clipCountText(reel), QStringLiteral("0 clips"));
    EXPECT_EQ(highlightreelrows::compilationDurationText(reel), QStringLiteral("0:00"));
    reel.clips = {clipOf(3725.9)};
    EXPECT_EQ(highlightreelrows::clipCountText(reel), QStringLiteral("1 clip"));
    // 3725.9 s rounds to 3726 s, which is 62 minutes and 6 seconds; minutes are not carried into
    // hours.
    EXPECT_EQ(highlightreelrows::compilationDurationText(reel), QStringLiteral("62:06")) << "rounded";
    reel.clips.push_back(clipOf(-5, 10)); // Out before In adds nothing
    EXPECT_EQ(highlightreelrows::clipCountText(reel), QStringLiteral("2 clips"));
    // The second clip runs from 10 s out to 5 s, so the total stays at 3726 s.
    EXPECT_EQ(highlightreelrows::compilationDurationText(reel), QStringLiteral("62:06"));
    reel.clips = {clipOf(4500)};
    // 4500 s is exactly 75 minutes.
    EXPECT_EQ(highlightreelrows::compilationDurationText(reel), QStringLiteral("75:00"));
    reel.tags = {EventTag::red, EventTag::gray, EventTag::green};
    // The dots come back in an order of their own: gray, green, red, even though they were set as
    // red, gray, green.
    const auto dots = highlightreelrows::tagDots(reel);
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0], EventTag::gray);
    EXPECT_EQ(dots[1], EventTag::green);
    EXPECT_EQ(dots[2], EventTag::red);
}

TEST(HighlightReelRows, HitAreas)
{
    // The centre of each part of a 300 × 64 row hits that part. A point outside every button and
    // field, such as (295, 5), counts as the row itself.
    const auto layout = highlightreelrows::rowLayout(QRect(0, 0, 300, 64), true, 80);
    using highlightreelrows::Hit;
    EXPECT_EQ(highlightreelrows::hitTest(layout, layout.tagButton.center()), Hit::tag);
    EXPECT_EQ(highlightreelrows::hitTest(layout, layout.renameButton.center()), Hit::rename);
    EXPECT_EQ(highlightreelrows::hitTest(layout, layout.deleteButton.center()), Hit::remove);
    EXPECT_EQ(highlightreelrows::hitTest(layout, layout.notes.center()), Hit::notes);
    EXPECT_EQ(highlightreelrows::hitTest(layout, layout.name.center()), Hit::info);
    EXPECT_EQ(highlightreelrows::hitTest(layout, QPoint(295, 5)), Hit::info); // the empty space too
}

TEST(HighlightReelList, EmptyStateCreateOpenRenameTagDelete)
{
    QTemporaryDir dir;
    CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
    HighlightReelList list(store);
    list.resize(320, 400);
    EXPECT_TRUE(list.showsEmptyState());
    std::vector<Compilation> opened;
    QObject::connect(&list, &HighlightReelList::openRequested,
                     [&](const Compilation &c) { opened.push_back(c); });

    // The button both creates a reel and opens it, so one openRequested arrives with the default
    // name.
    list.findChild<QToolButton *>(QStringLiteral("newHighlightReel"))->click();
    EXPECT_FALSE(list.showsEmptyState());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].name, QStringLiteral("Untitled Compilation"));
    const QUuid first = opened[0].id;
    list.newCompilation();
    const QUuid second = opened[1].id;
    EXPECT_EQ(list.listView()->model()->rowCount(), 2);
    // The newest reel comes first in the store.
    EXPECT_EQ(store.compilations()[0].id, second);

    // A focused note keeps its own reel from opening; another reel still opens.
    list.setFocusedNote(second);
    // While its note has focus, opening the second reel emits nothing; opening the first still
    // emits.
    list.openCompilation(second);
    EXPECT_EQ(opened.size(), 2u);
    list.openCompilation(first);
    EXPECT_EQ(opened.size(), 3u);
    list.setFocusedNote(std::nullopt);

    // Rename: the text starts as the name, is kept as typed, Save closes the popover.
    list.showRenamePopover(first);
    EXPECT_EQ(list.compilationRenameText(), QStringLiteral("Untitled Compilation"));
    list.showRenamePopover(second); // another reel's popover replaces the first
    EXPECT_EQ(list.compilationRenamingID(), second);
    auto *field = list.renamePopover()->findChild<QLineEdit *>(QStringLiteral("renameField"));
    field->setText(QStringLiteral("  spaced  "));
    // setText does not emit textEdited, so the edit a user would make is emitted by hand for the
    // list to take up the text.
    emit field->textEdited(field->text());
    list.renamePopover()->findChild<QPushButton *>(QStringLiteral("renameSave"))->click();
    // The name is kept untrimmed. Once saved, no reel is being renamed, which means the popover
    // closed.
    EXPECT_EQ(store.compilation(second)->name, QStringLiteral("  spaced  "));
    EXPECT_FALSE(list.compilationRenamingID());
    list.showRenamePopover(first);
    // An empty name is accepted and stored as empty.
    list.setCompilationRenameText(QString());
    list.commitCompilationRename(first);
    EXPECT_EQ(store.compilation(first)->name, QString());

    // Tags: swatches toggle, "Clear All" only while tagged, the popover stays open.
    list.showTagPopover(first);
    list.tagPopover()->findChild<QToolButton *>(QStringLiteral("swatch-red"))->click();
    EXPECT_TRUE(store.compilation(first)->tags.contains(EventTag::red));
    // The popover stays open after a swatch is clicked.
    ASSERT_TRUE(list.tagPopover());
    auto *clear = list.tagPopover()->findChild<QPushButton *>(QStringLiteral("clearAll"));
    ASSERT_TRUE(clear);
    clear->click();
    EXPECT_TRUE(store.compilation(first)->tags.isEmpty());
    ASSERT_TRUE(list.tagPopover());
    // Once no tag is left, the "Clear All" button is gone from the same popover.
    EXPECT_FALSE(list.tagPopover()->findChild<QPushButton *>(QStringLiteral("clearAll")));
    EXPECT_EQ(list.compilationTaggingID(), first);
    list.closeTagPopover();

    // Deleting rows 0 and 1 removes exactly the two reels shown there.
    store.createCompilation(QStringLiteral("third"));
    list.deleteCompilations({0, 1});
    ASSERT_EQ(store.compilations().size(), 1u);
    EXPECT_EQ(store.compilations()[0].id, first);
}

TEST(HighlightReelList, NotesKeepTheirEditorAndAreSavedOnceTypingPauses)
{
    QTemporaryDir dir;
    CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
    const QUuid id = store.createCompilation(QStringLiteral("R")).id;
    HighlightReelList list(store);
    list.resize(320, 400);
    list.show();
    QListView *view = list.listView();
    // Opening the row's editor makes that reel the one whose note has focus.
    view->edit(view->model()->index(0, 0));
    auto *editor = view->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(list.focusedCompilationNoteID(), id);
    editor->setText(QStringLiteral("a"));
    emit editor->textEdited(QStringLiteral("a"));
    editor->setText(QStringLiteral("ab"));
    emit editor->textEdited(QStringLiteral("ab"));
    // Each edit is written into the store in memory at once.
    EXPECT_EQ(store.compilation(id)->notes, QStringLiteral("ab"));
    // The store's change does not recreate the row, so the same editor stays open with its cursor.
    EXPECT_EQ(view->findChild<QLineEdit *>(), editor); // not torn down by the store's change
    // The file is not rewritten for every keystroke; the pause writes it.
    EXPECT_TRUE(CompilationStore(store.filePath()).compilation(id)->notes.isEmpty());
    EXPECT_TRUE(store.hasPendingSave());
    store.flushPendingSave();
    CompilationStore reread(store.filePath());
    EXPECT_EQ(reread.compilation(id)->notes, QStringLiteral("ab"));
}

// The rows' glyphs come from the cache of tinted symbols, rendered once: painting the list again
// reads no icon file (here the theme's files are gone by then, and the rows look the same).
TEST(HighlightReelList, RowGlyphsAreDrawnWithoutReadingTheirFilesAgain)
{
    // Copies the theme icon files of the four row symbols into a temporary theme. Each copy keeps
    // its path below whichever search root holds it. A symbol with no theme icon is skipped, and
    // an icon file that cannot be found skips the whole test.
    QTemporaryDir theme;
    const QStringList roots = Symbols::themeSearchPaths();
    for (const char16_t *name : {u"tag", u"pencil", u"trash", u"film.stack"}) {
        const auto entry = Symbols::lookup(name);
        ASSERT_TRUE(entry);
        if (entry->themeIcon.isEmpty())
            continue;
        const QString file = Symbols::themeIconFile(entry->themeIcon);
        if (file.isEmpty())
            GTEST_SKIP() << "the icon theme is not installed";
        for (const QString &root : roots)
            if (file.startsWith(root + QLatin1Char('/'))) {
                const QString copy = theme.path() + file.mid(root.size());
                QDir().mkpath(QFileInfo(copy).path());
                ASSERT_TRUE(QFile::copy(file, copy));
            }
    }
    // From here on only the copy is searched, so removing it takes the files away.
    Symbols::setThemeSearchPaths({theme.path()});

    QTemporaryDir dir;
    CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
    for (int i = 0; i < 6; ++i)
        store.createCompilation(QStringLiteral("Reel %1").arg(i));
    HighlightReelList list(store);
    list.resize(360, 520);
    // The first grab draws the rows and fills the glyph cache. After the copied theme is removed,
    // a second grab can match it pixel for pixel only if the glyphs were not read from files
    // again.
    const QImage first = list.grab().toImage();
    theme.remove();
    const QImage again = list.grab().toImage();
    // The search paths are cleared before the comparison, so a failure cannot leave them pointing
    // at the removed folder.
    Symbols::setThemeSearchPaths({});
    EXPECT_TRUE(first == again) << "the row glyphs were read from their files again";
}

} // namespace highlight_reel_list_test
