#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "library/LibraryViewModel.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "support/UserInput.h"
#include "support/WindowWait.h"
#include "ui/common/FileManagerReveal.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/highlights/CompilationView.h"
#include "ui/highlights/ReelExportSheet.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace reel_editor_app_test
{

namespace
{
struct AppSavePanel : ExportSavePanel {
    std::optional<QString> chooseFile(const ExportSavePanelRequest &) override { return answer; }
    std::optional<QString> answer;
};

// Esc as the keyboard sends it: to the modal window when one is open, else to the focus.
void pressEscapeOn(QWidget *fallback)
{
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(target, &override);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// The message box open over `window` whose title (an alert's: its message) is `title`; null
// when none shows.
QMessageBox *shownBox(const QWidget *window, const QString &title)
{
    for (QMessageBox *box : window->findChildren<QMessageBox *>())
        if (box->isVisible() && (box->windowTitle() == title || box->text() == title))
            return box;
    return nullptr;
}

// The application's main window over a library of one generated event and a reel of one clip of
// it.
struct AppBed {
    AppFixture f;
    QString event;
    Compilation reel;
    AppSavePanel panel;
    QStringList revealed;
    std::unique_ptr<MainWindow> window;
    ContentView *content = nullptr;

    AppBed()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 4;
        spec.fps = 10;
        spec.cameras = {"front"};
        event = sample::writeEvent(f.dir.filePath("TeslaCam/SavedClips"), spec);
        EXPECT_FALSE(event.isEmpty());
        {
            UndoCoordinator undo;
            LibraryViewModel importer(*f.defaults, undo, AppPools::current());
            importer.importFolders({f.dir.filePath("TeslaCam")});
            // The chosen folders are walked on the scan executor.
            EXPECT_TRUE(window_test::waitUntil([&] { return !importer.isImporting(); }));
        }
        f.defaults->setString("lastSeenVersion", VantorelProApp::version());
        reel = f.reels->createCompilation(QStringLiteral("Coast"));
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = QDir(event).absolutePath();
        clip.eventName = QStringLiteral("Coast road");
        clip.cameraLabel = QStringLiteral("Front");
        clip.inSeconds = 0;
        clip.outSeconds = 4;
        f.reels->addClip(clip, reel.id);
        window = std::make_unique<MainWindow>(*f.app, MainWindow::defaultContent());
        content = qobject_cast<ContentView *>(window->centralWidget());
        content->setReelExportHooks(&panel, [this](const QString &file) { revealed << file; });
        window->show();
        EXPECT_TRUE(window_test::waitUntil([&] { return content->controller().model().isLoaded(); }));
    }
};
} // namespace

// Esc while the reel exports neither leaves the editor nor stops the export: the export runs to
// its end and writes the file; the progress shown is the writer's, reaching 100 % with its last
// frame.
TEST(ReelEditorApp, EscDuringAnExportLeavesItRunning)
{
    AppBed bed;
    bed.content->controller().openCompilation(bed.reel.id);
    QPointer<CompilationView> editor = qobject_cast<CompilationView *>(bed.content->topScreen());
    ASSERT_TRUE(editor);
    const QString out = bed.f.dir.filePath("Coast.mp4");
    bed.panel.answer = out;
    std::vector<double> shown;
    QObject::connect(&editor->controller(), &CompilationEditorController::changed, [&] {
        if (editor && editor->controller().isExporting() &&
            (shown.empty() || shown.back() != editor->controller().exportProgress()))
            shown.push_back(editor->controller().exportProgress());
    });
    user_input::click(editor->exportButton());
    ASSERT_TRUE(editor->controller().isExporting());
    pressEscapeOn(editor);
    QApplication::processEvents();
    ASSERT_TRUE(editor) << "Esc left the editor during the export";
    EXPECT_EQ(bed.content->navigationDepth(), 1);
    ASSERT_TRUE(editor->exportSheet());
    EXPECT_TRUE(editor->exportSheet()->isVisible());
    ASSERT_TRUE(
        window_test::waitUntil([&] { return !editor || !editor->controller().isExporting(); }, 120000));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->controller().exportError().has_value())
        << editor->controller().exportError().value_or(QString()).toStdString();
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_FALSE(editor->exportSheet());
    // It ends with the notice; its "Show in Files" shows the file.
    QMessageBox *notice = shownBox(bed.window.get(), "Export Finished");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(bed.revealed.isEmpty()) << "the file manager opens when asked";
    auto *showInFiles = notice->findChild<QPushButton *>("showInFiles");
    ASSERT_TRUE(showInFiles);
    user_input::click(showInFiles);
    QApplication::processEvents();
    EXPECT_EQ(bed.revealed, QStringList{out});
    EXPECT_FALSE(shownBox(bed.window.get(), "Export Finished"));
    // The writer's count: 40 frames, each step a whole number of them, the last one 100 %.
    ASSERT_FALSE(shown.empty());
    EXPECT_DOUBLE_EQ(shown.back(), 1.0);
    for (double p : shown)
        EXPECT_NEAR(p * 40, std::round(p * 40), 1e-9) << p;
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // With the export over the editor takes clicks at once: its name opens the rename, and Esc
    // and Back go back to the library again.
    user_input::click(editor->nameButton());
    QApplication::processEvents();
    ASSERT_TRUE(editor->renamePopover());
    EXPECT_TRUE(editor->renamePopover()->isVisible());
    pressEscapeOn(editor->renameField());
    QApplication::processEvents();
    EXPECT_FALSE(editor->controller().isRenaming());
    EXPECT_EQ(bed.content->navigationDepth(), 1);
    user_input::click(bed.content->backButton());
    QApplication::processEvents();
    EXPECT_EQ(bed.content->navigationDepth(), 0);
}

// A reel export ends as an event's does: its progress reaches 100 %, then the "Export Finished"
// notice says where the file is; its "Show in Files" asks the file manager, and when nothing on
// the desktop can show the file, an alert says so and where the file is.
TEST(ReelEditorApp, AFinishedExportSaysWhereTheFileIsAndWhenNothingCanShowIt)
{
    AppBed bed;
    QStringList asked, opened;
    filemanagerreveal::Dependencies nothingShows;
    nothingShows.showItem = [&asked](const QString &path) {
        asked << path; // read once the alert is up
        return false;  // no file manager on the bus
    };
    nothingShows.openFolder = [&opened](const QString &folder) {
        opened << folder;
        return false; // and no program for folders
    };
    bed.content->controller().setFileManager(nothingShows);
    bed.content->setReelExportHooks(&bed.panel, {}); // the desktop's own way to show the file
    bed.content->controller().openCompilation(bed.reel.id);
    QPointer<CompilationView> editor = qobject_cast<CompilationView *>(bed.content->topScreen());
    ASSERT_TRUE(editor);
    const QString out = bed.f.dir.filePath("Coast.mp4");
    bed.panel.answer = out;
    // What the toolbar and the sheet show while the export runs.
    QStringList percents;
    int sheetPermille = -1;
    QObject::connect(&editor->controller(), &CompilationEditorController::changed, editor, [&] {
        if (!editor->controller().isExporting())
            return;
        if (percents.isEmpty() || percents.back() != editor->exportPercent()->text())
            percents << editor->exportPercent()->text();
        if (editor->exportSheet())
            sheetPermille = editor->exportSheet()->progressBar()->value();
    });
    user_input::click(editor->exportButton());
    ASSERT_TRUE(editor->controller().isExporting());
    QMessageBox *notice = nullptr;
    ASSERT_TRUE(window_test::waitUntil(
        [&] { return editor && (notice = shownBox(bed.window.get(), "Export Finished")) != nullptr; },
        120000));
    EXPECT_FALSE(editor->controller().isExporting());
    EXPECT_FALSE(editor->controller().exportError().has_value())
        << editor->controller().exportError().value_or(QString()).toStdString();
    EXPECT_TRUE(QFile::exists(out));
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.back(), "100%") << percents.join(' ').toStdString();
    EXPECT_EQ(sheetPermille, 1000);

    EXPECT_EQ(notice->windowModality(), Qt::WindowModal);
    EXPECT_EQ(notice->windowTitle(), "Export Finished");
    EXPECT_EQ(notice->text(), "The video was saved to\n" + out);
    auto *showInFiles = notice->findChild<QPushButton *>("showInFiles");
    ASSERT_TRUE(showInFiles);
    EXPECT_EQ(showInFiles->text(), "Show in Files");
    user_input::click(showInFiles);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(window_test::waitUntil(
        [&] { return (alert = shownBox(bed.window.get(), "Cannot Show in Files")) != nullptr; }));
    EXPECT_FALSE(shownBox(bed.window.get(), "Export Finished"));
    EXPECT_EQ(asked, QStringList{out});
    EXPECT_EQ(opened, QStringList{QFileInfo(out).absolutePath()});
    EXPECT_TRUE(alert->informativeText().endsWith("\n" + out)) << alert->informativeText().toStdString();
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    alert->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_EQ(bed.content->navigationDepth(), 1) << "the editor stays";
}

// "Cancel Export" is the way to stop an export: no file, no failure alert, the editor stays.
TEST(ReelEditorApp, CancelExportStopsWithoutAFile)
{
    AppBed bed;
    bed.content->controller().openCompilation(bed.reel.id);
    QPointer<CompilationView> editor = qobject_cast<CompilationView *>(bed.content->topScreen());
    ASSERT_TRUE(editor);
    const QString out = bed.f.dir.filePath("Coast.mp4");
    bed.panel.answer = out;
    user_input::click(editor->exportButton());
    ASSERT_TRUE(editor->exportSheet());
    user_input::click(editor->exportSheet()->cancelButton());
    ASSERT_TRUE(window_test::waitUntil([&] { return !editor->controller().isExporting(); }, 120000));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(editor->controller().exportError().has_value());
    EXPECT_FALSE(editor->exportFailedAlert());
    EXPECT_TRUE(bed.revealed.isEmpty());
    EXPECT_EQ(bed.content->navigationDepth(), 1);
    const QStringList leftovers =
        QDir(bed.f.dir.path()).entryList(QStringList{QStringLiteral(".Coast*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
}

// Esc in the viewer of a reel clip is not turned into going back: the viewer stays, and Save
// Back or the back button leave it. From the editor, Esc goes back to the library.
TEST(ReelEditorApp, EscInAReelClipsViewerStaysThere)
{
    AppBed bed;
    LibraryWindowController &c = bed.content->controller();
    c.openCompilation(bed.reel.id);
    auto *editor = qobject_cast<CompilationView *>(bed.content->topScreen());
    ASSERT_TRUE(editor);
    editor->controller().openClipInViewer(bed.f.reels->compilation(bed.reel.id)->clips[0].id);
    ASSERT_EQ(bed.content->navigationDepth(), 2);
    auto *viewer = qobject_cast<ViewerWindow *>(bed.content->topScreen());
    ASSERT_TRUE(viewer);
    QApplication::processEvents();
    pressEscapeOn(viewer);
    QApplication::processEvents();
    EXPECT_EQ(bed.content->navigationDepth(), 2);
    bed.content->backButton()->click();
    QApplication::processEvents();
    ASSERT_EQ(bed.content->navigationDepth(), 1);
    pressEscapeOn(bed.content->topScreen());
    QApplication::processEvents();
    EXPECT_EQ(bed.content->navigationDepth(), 0);
}

} // namespace reel_editor_app_test
