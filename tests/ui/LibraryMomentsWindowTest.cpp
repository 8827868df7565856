// Moments in the library window: the sidebar's progress line while the index works, a glyph per
// kind on each row, the Filter and Sort menus' moment entries, the search words, and
// "Draft Reel from Moments" in the context menu and the viewer, on generated events with planted
// moments.

#include "ScriptedChooser.h"
#include "highlights/CompilationStore.h"
#include "library/LibraryTestBed.h"
#include "library/MomentSettings.h"
#include "sample/SampleFootage.h"
#include "support/DriveEvent.h"
#include "support/UserInput.h"
#include "ui/library/ContentView.h"
#include "ui/library/EventListModel.h"
#include "ui/library/EventListView.h"
#include "ui/library/EventRowDelegate.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/LibraryToolbar.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/EventHeaderModel.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerMoments.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimeZone>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace library_moments_window_test
{

namespace
{
const QDateTime kDay(QDate(2024, 5, 1), QTime(15, 47, 58));

// Runs the event loop until `condition` holds (at most a minute).
bool waitFor(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(60000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

QString writeEvent(const QString &parent, const QDateTime &start, sample::DriveKind drive,
                   double secondsPerMinute = 30)
{
    sample::EventSpec spec = driveEventSpec(drive, start);
    spec.secondsPerMinute = secondsPerMinute;
    QString error;
    const QString folder = sample::writeEvent(parent, spec, &error);
    EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
    return paths::standardized(folder);
}

// The library window over two events with planted moments (the second a day later) and a calm
// one (two days later), with the index's work held until the test runs it.
struct MomentsLibrary {
    LibraryTestBed bed;
    std::deque<std::pair<MomentIndex::Work, MomentIndex::Done>> held;
    QString first, second, calm;
    std::unique_ptr<CompilationStore> store;
    ScriptedChooser chooser;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<LibraryToolbar> toolbar;

    MomentsLibrary()
    {
        const QString saved = bed.root + "/lib/SavedClips";
        first = writeEvent(saved, kDay, sample::DriveKind::moments);
        second = writeEvent(saved, kDay.addDays(1), sample::DriveKind::moments);
        calm = writeEvent(saved, kDay.addDays(2), sample::DriveKind::calm);
        // Without event.json the calm drive names no save either: an event without any moment.
        QFile::remove(calm + "/event.json");
        bed.momentExecutor = [this](MomentIndex::Work work, MomentIndex::Done done) {
            held.emplace_back(std::move(work), std::move(done));
        };
        LibraryViewModel &model = bed.makeModel();
        store = std::make_unique<CompilationStore>(bed.root + "/compilations.json");
        view = std::make_unique<ContentView>(model, *bed.defaults, bed.undo, chooser);
        view->setCompilationStore(*store);
        toolbar = std::make_unique<LibraryToolbar>(*view, model, *bed.defaults);
        view->resize(900, 600);
        view->show();
        model.importFolders({bed.root + "/lib"});
    }

    LibraryViewModel &model() { return *bed.model; }
    LibraryWindowController &controller() { return view->controller(); }
    LibrarySidebar &sidebar() { return *view->findChild<LibrarySidebar *>(); }
    EventListView &list() { return *view->findChild<EventListView *>(); }

    // Runs the index's next held work on its event: the real decoding of its telemetry.
    bool runOne()
    {
        if (held.empty())
            return false;
        auto [work, done] = std::move(held.front());
        held.pop_front();
        done(work());
        QCoreApplication::processEvents();
        return true;
    }
    void runAll()
    {
        while (runOne()) {
        }
        ASSERT_FALSE(model().momentIndex().isWorking());
    }

    ClipModel event(const QString &folder) const { return bed.listed(folder); }

    // Chooses an entry of one of the toolbar's menus as the user does: the menu opens (and is
    // built from the state), the entry is triggered.
    void choose(const QString &menuName, const QString &entryId)
    {
        auto *menu = toolbar->findChild<QMenu *>(menuName);
        ASSERT_NE(menu, nullptr) << menuName.toStdString();
        menu->popup(QPoint(0, 0));
        QAction *found = nullptr;
        for (QAction *action : menu->actions())
            if (action->objectName() == entryId)
                found = action;
        ASSERT_NE(found, nullptr) << entryId.toStdString();
        found->trigger();
        menu->hide();
        QCoreApplication::processEvents();
    }

    QStringList listedNames()
    {
        QStringList names;
        for (const ClipModel &clip : controller().orderedEvents())
            names << clip.folderURL.section(u'/', -1);
        return names;
    }

    QString folderName(const QString &folder) const { return folder.section(u'/', -1); }

    // The tool tips of the row's badges line, asked of the view as the desktop asks for them.
    QStringList badgeTips(const QString &folder)
    {
        const ClipModel clip = event(folder);
        EventListView &view = list();
        const int row = view.rows().rowOf(clip.id);
        const QRect rowRect = view.visualRect(view.rows().index(row));
        const EventRowLayout layout = view.rowDelegate().layoutFor(rowRect, clip, view.font());
        QStringList tips;
        for (const auto &item : view.rowDelegate().badgeItems(
                 layout.badges, clip, false, EventRowDelegate::caption2Font(view.font()), QColor(Qt::black),
                 view.viewport()->devicePixelRatioF())) {
            const QPoint at = item.rect.center();
            QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
            QApplication::sendEvent(view.viewport(), &help);
            tips << (QToolTip::isVisible() ? QToolTip::text() : QString());
        }
        QToolTip::hideText();
        return tips;
    }
};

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

// Replaces the field's text key by key, as typed.
void typeInto(QLineEdit &field, const QString &text)
{
    field.selectAll();
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(&field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(&field, &release);
    }
}

bool hasMoments(const QStringList &tips)
{
    for (const QString &tip : tips)
        for (MomentKind kind : allMomentKinds())
            if (tip.endsWith(momentKindName(kind)))
                return true;
    return false;
}
} // namespace

TEST(LibraryMomentsWindowTest, SidebarTellsTheProgressWhileMomentsAreFoundAndThenGoes)
{
    MomentsLibrary lib;
    ASSERT_EQ(lib.model().clips().size(), 3);
    QLabel &line = lib.sidebar().momentProgress();
    EXPECT_TRUE(line.isVisible());
    EXPECT_EQ(line.text(), "Finding moments\u2026 0 of 3");
    ASSERT_TRUE(lib.runOne());
    EXPECT_TRUE(line.isVisible());
    EXPECT_EQ(line.text(), "Finding moments\u2026 1 of 3");
    lib.runAll();
    EXPECT_FALSE(line.isVisible());
}

TEST(LibraryMomentsWindowTest, RowsShowAGlyphPerKindWithItsCountAndFollowTheSettings)
{
    MomentsLibrary lib;
    // Before the index knows an event, its row shows no moments.
    EXPECT_FALSE(hasMoments(lib.badgeTips(lib.first)));
    lib.runAll();
    const QStringList planted = {"1 Hard Braking", "1 Swerve", "1 Autopilot Off", "1 Sudden Stop", "1 Saved"};
    QStringList tips = lib.badgeTips(lib.first);
    EXPECT_EQ(tips.mid(tips.size() - planted.size()), planted) << tips.join(" | ").toStdString();
    EXPECT_FALSE(hasMoments(lib.badgeTips(lib.calm)));

    // The glyphs read on the row: each is drawn in its colour, far from the row's background.
    const ClipModel clip = lib.event(lib.first);
    EventListView &view = lib.list();
    const QRect rowRect = view.visualRect(view.rows().index(view.rows().rowOf(clip.id)));
    const QImage shot = view.viewport()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QColor background = shot.pixelColor(QPoint(rowRect.right() - 4, rowRect.top() + 4) * dpr);
    const EventRowLayout layout = view.rowDelegate().layoutFor(rowRect, clip, view.font());
    int glyphs = 0;
    for (const auto &item :
         view.rowDelegate().badgeItems(layout.badges, clip, false,
                                       EventRowDelegate::caption2Font(view.font()), QColor(Qt::black), dpr)) {
        if (!planted.contains(item.help))
            continue;
        ++glyphs;
        // Where the glyph is drawn (before its count) it stands out from the row as non-text
        // marks must (a contrast of 3:1), in a colour of its own.
        const QRect glyph(item.rect.topLeft() * dpr, QSize(int(10 * dpr), int(item.rect.height() * dpr)));
        double strongest = 1;
        int nearest = 255 * 3;
        for (int y = glyph.top(); y <= glyph.bottom(); ++y)
            for (int x = glyph.left(); x <= glyph.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                strongest = std::max(strongest, contrast(c, background));
                nearest = std::min(nearest, std::abs(c.red() - item.colour.red()) +
                                                std::abs(c.green() - item.colour.green()) +
                                                std::abs(c.blue() - item.colour.blue()));
            }
        EXPECT_GE(strongest, 3.0) << item.help.toStdString();
        EXPECT_LT(nearest, 90) << item.help.toStdString();
        EXPECT_NE(item.colour, background);
    }
    EXPECT_EQ(glyphs, planted.size());
    if (const QString dir = qEnvironmentVariable("VP_SHOT_DIR"); !dir.isEmpty())
        lib.view->grab().save(dir + "/library-moments.png");

    // A kind switched off in the settings leaves the rows at once.
    MomentPreferences preferences;
    preferences.enabled[size_t(MomentKind::swerve)] = false;
    momentsettings::store(*lib.bed.defaults, preferences);
    QCoreApplication::processEvents();
    tips = lib.badgeTips(lib.first);
    EXPECT_FALSE(tips.contains("1 Swerve"));
    EXPECT_TRUE(tips.contains("1 Hard Braking"));
}

TEST(LibraryMomentsWindowTest, FilterSortAndSearchFindEventsByTheirMoments)
{
    MomentsLibrary lib;
    lib.runAll();
    const QString first = lib.folderName(lib.first), second = lib.folderName(lib.second),
                  calm = lib.folderName(lib.calm);
    EXPECT_EQ(lib.listedNames(), QStringList({calm, second, first}));

    // Each kind from the Filter menu keeps the events that have it.
    const struct {
        MomentKind kind;
        QStringList expected;
    } filters[] = {
        {MomentKind::hardBraking, {second, first}},
        {MomentKind::hardAcceleration, {}},
        {MomentKind::swerve, {second, first}},
        {MomentKind::autopilotOff, {second, first}},
        {MomentKind::suddenStop, {second, first}},
        {MomentKind::saved, {second, first}},
        {MomentKind::sentry, {}},
    };
    for (const auto &f : filters) {
        SCOPED_TRACE(momentKindName(f.kind).toStdString());
        lib.choose("Filter", "filter.moment." + momentKindKey(f.kind));
        EXPECT_EQ(lib.controller().filterMoment(), f.kind);
        EXPECT_EQ(lib.listedNames(), f.expected);
        EXPECT_EQ(lib.toolbar->state().filterMoment, f.kind);
    }
    // Chosen again, the checked kind shows every event again.
    lib.choose("Filter", "filter.moment.sentry");
    EXPECT_FALSE(lib.controller().filterMoment().has_value());
    EXPECT_EQ(lib.listedNames().size(), 3);

    // Most Severe Moment: the calm event (no moments) goes last, and the choice is kept.
    lib.choose("Sort", "sort.mostSevereMoment");
    EXPECT_EQ(lib.listedNames(), QStringList({second, first, calm}));
    EXPECT_EQ(lib.bed.defaults->string("librarySortOrder"), std::optional<QString>("mostSevereMoment"));
    lib.choose("Sort", "sort.dateNewest");

    // The search field finds the kinds by their words.
    lib.controller().expandSearch();
    QLineEdit &field = lib.sidebar().searchField();
    for (const char *word : {"braking", "swerve", "autopilot", "stop"}) {
        SCOPED_TRACE(word);
        typeInto(field, QString::fromLatin1(word));
        EXPECT_EQ(lib.controller().eventSearchText(), word);
        EXPECT_EQ(lib.listedNames(), QStringList({second, first}));
    }
    typeInto(field, "sentry");
    EXPECT_TRUE(lib.listedNames().isEmpty());
}

// "All Tags" in the Filter menu ends every tag filter, a kind of moment's among them, and is
// checked only while none is on.
TEST(LibraryMomentsWindowTest, AllTagsClearsTheMomentKindFilterToo)
{
    MomentsLibrary lib;
    lib.runAll();
    const QString first = lib.folderName(lib.first), second = lib.folderName(lib.second),
                  calm = lib.folderName(lib.calm);
    const QStringList everyEvent{calm, second, first};
    const auto allTagsChecked = [&] {
        auto *menu = lib.toolbar->findChild<QMenu *>("Filter");
        menu->popup(QPoint(0, 0));
        QAction *allTags = menu->findChild<QAction *>("filter.allTags");
        const bool checked = allTags && allTags->isChecked();
        menu->hide();
        return checked;
    };
    ASSERT_EQ(lib.listedNames(), everyEvent);
    EXPECT_TRUE(allTagsChecked());

    struct Case {
        const char *name;
        QStringList chosen; // the menu's entries chosen before "All Tags"
    } cases[] = {
        {"a kind of moment", {"filter.moment.swerve"}},
        {"a kind of moment and a tag", {"filter.moment.hardBraking", "filter.tag.red"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &id : c.chosen)
            lib.choose("Filter", id);
        EXPECT_NE(lib.listedNames(), everyEvent);
        EXPECT_FALSE(allTagsChecked());
        lib.choose("Filter", "filter.allTags");
        EXPECT_FALSE(lib.controller().filterMoment().has_value());
        EXPECT_FALSE(lib.controller().filterTag().has_value());
        EXPECT_EQ(lib.listedNames(), everyEvent);
        EXPECT_TRUE(allTagsChecked());
    }
}

TEST(LibraryMomentsWindowTest, DraftReelFromMomentsMakesAReelOfTheSelectedEventsOrSaysThereAreNone)
{
    MomentsLibrary lib;
    lib.runAll();
    LibraryWindowController &c = lib.controller();
    const ClipModel first = lib.event(lib.first), second = lib.event(lib.second), calm = lib.event(lib.calm);
    auto trigger = [&](const ClipModel &clip) {
        std::unique_ptr<QMenu> menu(lib.list().buildContextMenu(clip, lib.view.get()));
        QAction *draft = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == "Draft Reel from Moments")
                draft = action;
        ASSERT_NE(draft, nullptr);
        draft->trigger();
        QCoreApplication::processEvents();
    };

    // Without moments: the alert, and nothing made.
    c.setSelectedClipIDs({calm.id});
    trigger(calm);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QMessageBox *box : lib.view->findChildren<QMessageBox *>())
            if (box->isVisible() && box->text() == "No moments were found in the selected events.")
                alert = box;
        return alert != nullptr;
    }));
    EXPECT_TRUE(lib.store->compilations().empty());
    EXPECT_TRUE(c.navigationPath().isEmpty());
    alert->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(c.draftReelError().has_value());

    // Both moment events (and the calm one) selected: one reel of their moments, opened.
    c.setSelectedClipIDs({first.id, second.id, calm.id});
    trigger(first);
    ASSERT_TRUE(waitFor([&] { return !lib.store->compilations().empty(); }));
    ASSERT_EQ(lib.store->compilations().size(), 1u);
    const Compilation reel = lib.store->compilations().front();
    // Named after the first event the list shows that has moments (the calm one, newest, has none).
    EXPECT_EQ(reel.name, "Moments " + visiblelist::longDateText(*second.eventDate));
    // Per event: braking, swerve and hand-over (12.9 s, 22.5 s, 32 s) overlap into one clip,
    // the sudden stop and the save (45.2 s, 48 s) into another.
    struct Expected {
        QString folder;
        double in, out;
    };
    const Expected expected[] = {{second.cacheKey, 6.85, 36.0},
                                 {second.cacheKey, 39.22, 52.0},
                                 {first.cacheKey, 6.85, 36.0},
                                 {first.cacheKey, 39.22, 52.0}};
    ASSERT_EQ(reel.clips.size(), std::size(expected));
    for (size_t i = 0; i < reel.clips.size(); ++i) {
        SCOPED_TRACE(i);
        const CompilationClip &clip = reel.clips[i];
        EXPECT_EQ(clip.eventFolderPath, expected[i].folder);
        EXPECT_NEAR(clip.inSeconds, expected[i].in, 0.3);
        EXPECT_NEAR(clip.outSeconds, expected[i].out, 0.3);
        EXPECT_EQ(clip.cameraLabel, "Front");
        EXPECT_TRUE(clip.burnTelemetryBar && clip.burnTimestamp);
    }
    ASSERT_FALSE(c.navigationPath().isEmpty());
    EXPECT_EQ(c.navigationPath().last().kind, NavigationItem::Kind::compilation);
    EXPECT_EQ(c.navigationPath().last().compilationID, reel.id);
    // Written to the reels' file like any reel.
    ASSERT_TRUE(lib.store->flush());
    CompilationStore reread(lib.store->filePath());
    ASSERT_NE(reread.compilation(reel.id), nullptr);
    EXPECT_EQ(reread.compilation(reel.id)->clips.size(), std::size(expected));
}

} // namespace library_moments_window_test

namespace library_moments_window_test
{

// The viewer of an event opened from the library offers the same draft beside its moments count
// and in its event menu (a right-click on the header), made of the moments the viewer shows; the
// trash can holds removal only. Without moments, neither drafts.
TEST(LibraryMomentsWindowTest, TheViewerDraftsAReelOfItsMomentsBesideTheCountAndFromItsEventMenu)
{
    MomentsLibrary lib;
    lib.runAll();
    LibraryWindowController &c = lib.controller();
    const ClipModel first = lib.event(lib.first);
    // The viewer the window shows, once it has found its moments (from the index's cache).
    const auto shownViewer = [&]() -> ViewerWindow * {
        QCoreApplication::processEvents();
        for (ViewerWindow *viewer : lib.view->findChildren<ViewerWindow *>())
            if (auto *stack = qobject_cast<QStackedWidget *>(viewer->parentWidget());
                stack && stack->currentWidget() == viewer)
                return waitFor([&] { return viewer->moments().isKnown(); }) ? viewer : nullptr;
        return nullptr;
    };
    const auto openViewer = [&](const ClipModel &event) {
        c.openEvent(event);
        return shownViewer();
    };
    const auto rightClickHeader = [](EventHeader &header) {
        QWidget *on = header.nameButton();
        const QPoint at = on->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, on->mapToGlobal(at));
        QApplication::sendEvent(on, &event);
        return header.eventMenu()->isVisible() ? header.eventMenu() : nullptr;
    };
    // The reel drafted last, opened: the moments' two clips of the event.
    const auto checkOpenedReel = [&] {
        ASSERT_EQ(c.navigationPath().last().kind, NavigationItem::Kind::compilation);
        const Compilation *reel = lib.store->compilation(c.navigationPath().last().compilationID);
        ASSERT_NE(reel, nullptr);
        ASSERT_EQ(reel->clips.size(), 2u);
        for (const CompilationClip &clip : reel->clips)
            EXPECT_EQ(clip.eventFolderPath, first.cacheKey);
    };

    ViewerWindow *viewer = openViewer(first);
    ASSERT_NE(viewer, nullptr);
    EventHeader &header = *viewer->eventHeader();
    QStringList trash;
    for (QAction *action : header.removeMenu()->actions())
        trash << action->text();
    EXPECT_EQ(trash, QStringList({"Remove from Library", "Delete from Disk"}));
    // The button beside the count.
    EXPECT_EQ(header.momentsLabel()->text(), "5 moments");
    ASSERT_TRUE(header.draftReelButton()->isVisibleTo(viewer));
    user_input::click(header.draftReelButton());
    ASSERT_TRUE(waitFor([&] { return lib.store->compilations().size() == 1u; }));
    checkOpenedReel();

    // Back in the viewer: its event menu.
    c.popNavigation();
    viewer = shownViewer();
    ASSERT_NE(viewer, nullptr);
    QMenu *menu = rightClickHeader(*viewer->eventHeader());
    ASSERT_NE(menu, nullptr);
    QAction *draft = menu->findChild<QAction *>(EventHeaderModel::draftReelId);
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->text(), "Draft Reel from Moments");
    ASSERT_TRUE(draft->isEnabled());
    user_input::click(menu, menu->actionGeometry(draft).center());
    ASSERT_TRUE(waitFor([&] { return lib.store->compilations().size() == 2u; }));
    checkOpenedReel();

    // An event without moments: no button, the item disabled, nothing drafted.
    while (!c.navigationPath().isEmpty())
        c.popNavigation();
    viewer = openViewer(lib.event(lib.calm));
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->eventHeader()->momentsLabel()->isHidden());
    EXPECT_TRUE(viewer->eventHeader()->draftReelButton()->isHidden());
    menu = rightClickHeader(*viewer->eventHeader());
    ASSERT_NE(menu, nullptr);
    draft = menu->findChild<QAction *>(EventHeaderModel::draftReelId);
    ASSERT_NE(draft, nullptr);
    EXPECT_FALSE(draft->isEnabled());
    user_input::click(menu, menu->actionGeometry(draft).center());
    menu->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(lib.store->compilations().size(), 2u);
}

} // namespace library_moments_window_test

namespace library_moments_window_test
{

// Two minutes of 8 s each: the drive's braking (12.9 s) lies in the footage, its later moments and
// the save event.json names 48 s in lie past its end. The drafted clip ends where the footage
// does, in the library's menu and in the viewer's alike; the save makes no clip.
TEST(LibraryMomentsWindowTest, ADraftedClipEndsWithTheFootage)
{
    MomentsLibrary lib;
    const QString shortEvent =
        writeEvent(lib.bed.root + "/short/SavedClips", kDay.addDays(5), sample::DriveKind::moments, 8);
    lib.model().importFolders({lib.bed.root + "/short"});
    ASSERT_TRUE(waitFor([&] { return !lib.model().isImporting() && !lib.model().isRebuildingClips(); }));
    lib.runAll();
    LibraryWindowController &c = lib.controller();
    const ClipModel event = lib.event(shortEvent);
    const std::vector<Moment> *found = lib.model().momentIndex().moments(event.cacheKey);
    ASSERT_TRUE(found && !found->empty());

    // From the library's menu.
    c.setSelectedClipIDs({event.id});
    std::unique_ptr<QMenu> menu(lib.list().buildContextMenu(event, lib.view.get()));
    for (QAction *action : menu->actions())
        if (action->text() == "Draft Reel from Moments")
            action->trigger();
    ASSERT_TRUE(waitFor([&] { return lib.store->compilations().size() == 1u; }));
    // From the viewer's button beside its moments count.
    c.openEvent(event);
    QCoreApplication::processEvents();
    ViewerWindow *viewer = lib.view->findChild<ViewerWindow *>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer->moments().isKnown(); }));
    ASSERT_TRUE(viewer->eventHeader()->draftReelButton()->isVisibleTo(viewer));
    user_input::click(viewer->eventHeader()->draftReelButton());
    ASSERT_TRUE(waitFor([&] { return lib.store->compilations().size() == 2u; }));

    for (const Compilation &reel : lib.store->compilations()) {
        SCOPED_TRACE(reel.name.toStdString());
        ASSERT_EQ(reel.clips.size(), 1u) << "no clip of the moments past the footage";
        EXPECT_NEAR(reel.clips[0].inSeconds, 6.9, 0.3);
        EXPECT_NEAR(reel.clips[0].outSeconds, 16.0, 0.05) << "held to the footage's 16 s";
        EXPECT_LE(reel.totalOutputDuration(), 16.0 - 6.6);
    }
}

} // namespace library_moments_window_test
