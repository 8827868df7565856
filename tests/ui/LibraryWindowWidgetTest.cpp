#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "model/EventTag.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "ui/common/FileManagerReveal.h"
#include "ui/library/ContentView.h"
#include "ui/library/EventListModel.h"
#include "ui/library/EventListView.h"
#include "ui/library/EventRowDelegate.h"
#include "ui/library/EventRowLayout.h"
#include "ui/library/LibrarySheets.h"
#include "ui/library/LibraryWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace library_window_widget_test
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

void click(QWidget *target, const QPoint &at, Qt::KeyboardModifiers modifiers = {})
{
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(target, &release);
}

// Saves what the window shows when VP_SHOT_DIR is set (for looking at it by eye).
void maybeSave(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("VP_SHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + "/" + name + ".png");
}

// How much the picture varies inside a rectangle: a placeholder is flat, footage is not.
int distinctColours(const QImage &image, const QRect &rect)
{
    QSet<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}
// The contrast ratio of two opaque colours (relative luminance, sRGB).
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of `rect` makes with `background`.
double strongestContrast(const QImage &image, const QRect &rect, const QColor &background)
{
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y))
                best = std::max(best, contrast(image.pixelColor(x, y), background));
    return best;
}
// The window over a library that has rows, shown at 900 × 600.
struct ShownLibrary {
    ScriptedChooser chooser;
    ContentView view;
    ShownLibrary(LibraryTestBed &bed, LibraryViewModel &model) : view(model, *bed.defaults, bed.undo, chooser)
    {
        view.resize(900, 600);
        view.show();
    }
    // Loaded with its rows listed; false when they do not come.
    bool loaded(LibraryViewModel &model)
    {
        return waitFor([&] { return model.isLoaded() && !model.clips().isEmpty(); }) && list();
    }
    EventListView *list() { return view.findChild<EventListView *>(); }
};
} // namespace

TEST(LibraryWindowWidgetTest, RealWindowOverGeneratedFootageShowsRowsThumbnailsAndMenus)
{
    LibraryTestBed bed;
    sample::LibrarySpec spec;
    spec.events = 4;
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    QString error;
    const QStringList written = sample::writeLibrary(bed.root + "/footage", spec, &error);
    ASSERT_EQ(written.size(), 4) << error.toStdString();
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/footage/TeslaCam"});
    ASSERT_EQ(model.clips().size(), 4);

    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    view.resize(900, 640);
    view.show();
    ASSERT_TRUE(waitFor([&] { return model.isLoaded() && !model.clips().isEmpty(); }));

    auto *list = view.findChild<EventListView *>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    // "All" leaves the Recent event out: three events under their day headers.
    LibraryWindowController &c = view.controller();
    EXPECT_EQ(c.orderedEvents().size(), 3);
    int eventRows = 0;
    for (int r = 0; r < list->rows().rowCount(); ++r)
        eventRows += list->rows().kind(r) == EventListModel::RowKind::event;
    EXPECT_EQ(eventRows, 3);
    EXPECT_EQ(list->rows().kind(0), EventListModel::RowKind::header);

    // Painting asks for the thumbnails; they arrive from the background and are painted.
    list->viewport()->grab();
    const ClipModel first = c.orderedEvents().first();
    ASSERT_TRUE(waitFor([&] { return model.thumbnailCache().contains(first.cacheKey); }));
    QCoreApplication::processEvents();
    const QImage shot = list->viewport()->grab().toImage();
    const QRect thumb = list->partRect(first.id, int(EventRowLayout::Part::thumbnail));
    ASSERT_FALSE(thumb.isEmpty());
    const double dpr = shot.devicePixelRatio();
    EXPECT_GT(distinctColours(shot, QRect(thumb.topLeft() * dpr, thumb.size() * dpr).adjusted(4, 4, -4, -4)),
              8);
    maybeSave(view, "library-900x640");
    view.resize(1280, 800);
    QCoreApplication::processEvents();
    maybeSave(view, "library-1280x800");

    // The context menu of a row, as the user gets it.
    std::unique_ptr<QMenu> menu(list->buildContextMenu(first, &view));
    QStringList titles;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    EXPECT_EQ(titles.first(), "Tags…");
    EXPECT_TRUE(titles.contains("Show in Files"));
    EXPECT_EQ(titles.last(), "Delete from Disk");
    // Choosing "Tags…" opens the row's tag popover.
    for (QAction *action : menu->actions())
        if (action->text() == "Tags…")
            action->trigger();
    EXPECT_EQ(c.taggingClipID(), first.id);

    // Clicks go through the selection rules: Ctrl adds, the batch bar appears with two.
    const QRect r1 = list->partRect(c.orderedEvents().at(0).id, int(EventRowLayout::Part::none));
    const QRect r2 = list->partRect(c.orderedEvents().at(1).id, int(EventRowLayout::Part::none));
    c.endTagging();
    click(list->viewport(), QPoint(r1.right() - 20, r1.center().y()));
    click(list->viewport(), QPoint(r2.right() - 20, r2.center().y()), Qt::ControlModifier);
    EXPECT_EQ(c.selectedClipIDs().size(), 2);
    QCoreApplication::processEvents();
    maybeSave(view, "library-selected");
}

TEST(LibraryWindowWidgetTest, ProgressSheetsIgnoreTheWindowManagersClose)
{
    QWidget window;
    window.show();
    ProgressSheet sheet(&window);
    sheet.open();
    ASSERT_TRUE(sheet.isVisible());
    sheet.close(); // what the window manager's close button asks
    EXPECT_TRUE(sheet.isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &escape);
    EXPECT_TRUE(sheet.isVisible());
    sheet.finish(); // only the flow ends it
    EXPECT_FALSE(sheet.isVisible());
}

TEST(LibraryWindowWidgetTest, EmptyLibraryShowsTheInvitationAndNothingBeforeTheFirstLoad)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(waitFor([&] { return model.isLoaded(); }));
    QCoreApplication::processEvents();
    auto *list = view.findChild<EventListView *>();
    EXPECT_FALSE(list->isVisible());
    maybeSave(view, "library-empty");
    // Its texts name this computer, not another platform's.
    for (QLabel *label : view.findChildren<QLabel *>())
        if (label->isVisible()) {
            EXPECT_FALSE(label->text().contains("Mac")) << label->text().toStdString();
        }
    // "Import Folder…" runs the import panel.
    for (QPushButton *button : view.findChildren<QPushButton *>())
        if (button->text() == "Import Folder…" && button->isVisible())
            button->click();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].message, "Select one or more dashcam clip folders to import.");
    EXPECT_EQ(chooser.requests[0].prompt, "Import");
}

// "Show in Files" from a row's context menu asks the file manager, then the folder's program;
// when neither can show the folder the window says so, with the folder's path.
TEST(LibraryWindowWidgetTest, ShowInFilesSaysSoWhenNothingCanShowTheFolder)
{
    LibraryTestBed bed;
    LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/lib"});
    ShownLibrary shown(bed, model);
    ASSERT_TRUE(shown.loaded(model));
    ContentView &view = shown.view;
    LibraryWindowController &c = view.controller();
    EventListView *list = shown.list();
    const ClipModel clip = model.clips().first();
    for (const bool folderOpens : {true, false}) {
        SCOPED_TRACE(folderOpens ? "the folder's program opens it" : "nothing can show it");
        QStringList asked, opened;
        filemanagerreveal::Dependencies fakes;
        fakes.showItem = [&asked](const QString &path) {
            asked << path; // read after the worker is done
            return false;  // no file manager on the bus
        };
        fakes.openFolder = [&opened, folderOpens](const QString &folder) {
            opened << folder;
            return folderOpens;
        };
        c.setFileManager(fakes);
        std::unique_ptr<QMenu> menu(list->buildContextMenu(clip, &view));
        QAction *show = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == "Show in Files")
                show = action;
        ASSERT_TRUE(show);
        show->trigger();
        ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, QStringList{clip.folderURL});
        EXPECT_EQ(opened, QStringList{QFileInfo(clip.folderURL).absolutePath()});
        QList<QMessageBox *> alerts;
        for (QMessageBox *box : view.findChildren<QMessageBox *>())
            if (box->isVisible() && box->text() == "Cannot Show in Files")
                alerts << box;
        if (folderOpens) {
            EXPECT_TRUE(alerts.isEmpty());
            EXPECT_FALSE(c.showInFilesError());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first()->informativeText().contains(clip.folderURL));
        alerts.first()->button(QMessageBox::Ok)->click();
        EXPECT_FALSE(c.showInFilesError());
    }
}

// On a selected row the tag dots and the "Add a note…" placeholder stand out from the selection
// colour as the row's other texts do, whatever the tag's colour.
TEST(LibraryWindowWidgetTest, TagDotsAndNotePlaceholderReadOnTheSelection)
{
    LibraryTestBed bed;
    LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/lib"});
    ShownLibrary shown(bed, model);
    ASSERT_TRUE(shown.loaded(model));
    ContentView &view = shown.view;
    LibraryWindowController &c = view.controller();
    EventListView *list = shown.list();
    const ClipModel clip = model.clips().first();
    ASSERT_TRUE(model.noteCacheStorage().value(clip.cacheKey).isEmpty());
    const QColor selection = list->palette().color(QPalette::Highlight);
    // A tag of the selection's own hue and one of another.
    EventTag nearest = EventTag::allCases().front();
    for (EventTag tag : EventTag::allCases())
        if (contrast(tag.color(), selection) < contrast(nearest.color(), selection))
            nearest = tag;
    model.toggleTag(nearest, clip);
    ASSERT_TRUE(waitFor([&] { return model.tags(clip).contains(nearest); }));
    const QRect row = list->partRect(clip.id, int(EventRowLayout::Part::none));
    click(list->viewport(), QPoint(row.right() - 40, row.center().y()));
    ASSERT_TRUE(c.selectedClipIDs().contains(clip.id));
    QCoreApplication::processEvents();
    const QImage shot = list->viewport()->grab().toImage();
    const double dpr = shot.devicePixelRatio();
    auto device = [dpr](const QRect &r) { return QRect(r.topLeft() * dpr, r.size() * dpr); };
    const EventRowLayout l = list->rowDelegate().layoutFor(row, clip, list->font());
    // The selection's own colour where nothing is drawn: the row's right edge.
    ASSERT_EQ(shot.pixelColor(device(QRect(row.right() - 8, row.center().y(), 1, 1)).topLeft()), selection);
    const double title = strongestContrast(shot, device(l.title), selection);
    EXPECT_GE(strongestContrast(shot, device(l.tagDots), selection), std::min(3.0, title) - 0.01);
    EXPECT_GE(strongestContrast(shot, device(l.note), selection), std::min(3.0, title) - 0.01);
}

// On the selection colour the row's other marks read too: the trigger reason's chip (its text on
// its own fill), the trash button and the opened mark.
TEST(LibraryWindowWidgetTest, ReasonChipTrashButtonAndOpenedMarkReadOnTheSelection)
{
    LibraryTestBed bed;
    const QString folder = LibraryTestBed::makeEvent(bed.root + "/lib/SentryClips/2024-05-01_10-00-00");
    {
        QFile json(folder + "/event.json");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(R"({"timestamp":"2024-05-01T10:00:00","city":"Springfield","street":"Main St",)"
                   R"("reason":"sentry_aware_object_detection","camera":"0"})");
    }
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/lib"});
    ASSERT_TRUE(waitFor([&] { return !model.isImporting() && !model.clips().isEmpty(); }));
    model.markOpened(model.clips().first());
    ShownLibrary shown(bed, model);
    ASSERT_TRUE(shown.loaded(model));
    ContentView &view = shown.view;
    LibraryWindowController &c = view.controller();
    EventListView *list = shown.list();
    const ClipModel clip = model.clips().first();
    ASSERT_TRUE(waitFor([&] {
        const auto meta = model.eventMetadata(clip);
        return meta && meta->reasonDisplayName() && c.hasOpenedMark(clip);
    }));
    const QRect row = list->partRect(clip.id, int(EventRowLayout::Part::none));
    click(list->viewport(), QPoint(row.right() - 40, row.center().y()));
    ASSERT_TRUE(c.selectedClipIDs().contains(clip.id));
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    maybeSave(*list->viewport(), "selected-row-marks");
    const double dpr = shot.devicePixelRatio();
    auto device = [dpr](const QRect &r) { return QRect(r.topLeft() * dpr, r.size() * dpr); };
    const EventRowLayout l = list->rowDelegate().layoutFor(row, clip, list->font());
    const QColor selection = list->palette().color(QPalette::Highlight);
    ASSERT_EQ(shot.pixelColor(device(QRect(row.right() - 8, row.center().y(), 1, 1)).topLeft()), selection);

    // Glyphs: in the selection's text colour (thin strokes of white on this blue reach 2-3:1;
    // the red trash reached 1.04:1, the dimmed opened mark less than 2.5:1).
    EXPECT_GE(strongestContrast(shot, device(l.trashButton), selection), 2.0) << "trash button";
    EXPECT_GE(strongestContrast(shot, device(l.indicator), selection), 2.5) << "opened mark";

    // The chip: the last run of the details line's middle row that is not the selection colour.
    const QRect details = device(l.details);
    const int y = details.center().y();
    int right = details.right();
    while (right > details.left() && shot.pixelColor(right, y) == selection)
        --right;
    int left = right;
    while (left > details.left() && shot.pixelColor(left - 1, y) != selection)
        --left;
    ASSERT_GT(right - left, 40) << "no chip found on the details line";
    const QRect chip(left, details.top(), right - left + 1, details.height());
    const QColor fill = shot.pixelColor(left + 1, y);
    EXPECT_GE(strongestContrast(shot, chip, fill), 4.5) << "chip text on fill " << fill.name().toStdString();
}

// Every event of a batch whose folder could not go to the Trash is named in the one alert.
TEST(LibraryWindowWidgetTest, DeleteFailedNamesEveryEventOfTheBatchThatStayed)
{
    LibraryTestBed bed;
    TrashHome trashHome(bed.root + "/data");
    const QString parent = bed.root + "/lib/SavedClips";
    QStringList names;
    for (int day = 1; day <= 3; ++day) {
        names << QString("2024-05-0%1_10-00-00").arg(day);
        LibraryTestBed::makeEvent(parent + "/" + names.last());
    }
    LibraryViewModel &model = bed.makeModel();
    model.setFileOperationExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
    model.importFolders({bed.root + "/lib"});
    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(waitFor([&] { return model.isLoaded(); }));
    ReadOnlyFolder locked(parent);
    if (!locked.active())
        GTEST_SKIP() << "cannot make a folder refuse changes here";

    LibraryWindowController &c = view.controller();
    QSet<QString> all;
    for (const ClipModel &clip : model.clips())
        all.insert(clip.id);
    c.setSelectedClipIDs(all);
    c.trashSelectedEvents();
    QApplication::processEvents();

    QList<QMessageBox *> alerts;
    for (QMessageBox *box : view.findChildren<QMessageBox *>())
        if (box->isVisible() && box->text() == "Delete Failed")
            alerts << box;
    ASSERT_EQ(alerts.size(), 1);
    const QStringList lines = alerts.first()->informativeText().split('\n');
    EXPECT_EQ(lines.size(), 3);
    for (const QString &name : names)
        EXPECT_TRUE(alerts.first()->informativeText().contains(name)) << name.toStdString();
    EXPECT_EQ(model.clips().size(), 3); // nothing was dropped
    alerts.first()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(c.trashError());
    locked.release();
}

// The library move starts once, however often its button is pressed before the library's own
// running flag rises (after a background estimate).
TEST(LibraryWindowWidgetTest, TheLibraryMoveStartsOnceFromTheFirstClickUntilItsEnd)
{
    LibraryTestBed bed;
    TrashHome trashHome(bed.root + "/data"); // the moved folders' originals go there
    LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
    LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-02_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    std::deque<std::function<LibraryViewModel::BackgroundStep()>> held;
    model.setFileOperationExecutor(
        [&](std::function<LibraryViewModel::BackgroundStep()> work) { held.push_back(std::move(work)); });
    model.setFreeSpaceProvider([](const QString &) { return std::optional<int64_t>(); });
    model.importFolders({bed.root + "/lib"});
    ScriptedChooser chooser;
    LibraryWindowController::Dependencies deps;
    deps.freeSpace = [](const QString &) { return std::optional<int64_t>(); };
    LibraryWindowController c(model, *bed.defaults, chooser, deps);
    const QString destination = bed.root + "/moved";
    QDir().mkpath(destination);
    c.presentLibraryMigration(destination);
    MigrationSheet sheet(c);
    QObject::connect(&c, &LibraryWindowController::changed, &sheet, &MigrationSheet::sync);
    auto moveButton = [&]() -> QPushButton * {
        for (QPushButton *b : sheet.findChildren<QPushButton *>("moveButton"))
            if (b->isVisibleTo(&sheet))
                return b;
        return nullptr;
    };
    ASSERT_TRUE(moveButton());
    ASSERT_TRUE(moveButton()->isEnabled());

    moveButton()->click();
    ASSERT_TRUE(moveButton()); // the estimate runs: still the form
    EXPECT_FALSE(moveButton()->isEnabled());
    moveButton()->click();
    c.startLibraryMigration();
    EXPECT_EQ(held.size(), 1u); // one estimate, one run

    while (!held.empty()) {
        auto work = std::move(held.front());
        held.pop_front();
        work()();
    }
    ASSERT_TRUE(c.migrateLibraryOutcome());
    EXPECT_FALSE(c.isLibraryMigrationRunning());
    EXPECT_EQ(model.clips().size(), 2);
    for (const ClipModel &clip : model.clips())
        EXPECT_TRUE(clip.folderURL.startsWith(destination)) << clip.folderURL.toStdString();
}

} // namespace library_window_widget_test
