// The viewer in the real main window at its smallest content size, 900 × 600, over a generated
// event: the window can be that small, and every row of the viewer, the control bar's places
// above all, fits inside it whole and usable, with trim mode's cut tools, the In/Out buttons and
// the audio panel shown at once.
#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "library/LibraryViewModel.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/audio/AudioMixPanelView.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace viewer_narrow_window_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;
using C = ViewerControlBar::Command;

std::string text(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The places of the bar a user sees, in the main window's coordinates.
std::vector<std::pair<QWidget *, QRect>> shownPlaces(ViewerControlBar &bar, QWidget &window)
{
    std::vector<std::pair<QWidget *, QRect>> places;
    for (QWidget *w : bar.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&window) || w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size() > 0)
            continue; // the cut tools' group is looked at through its buttons
        if (!qobject_cast<QToolButton *>(w) && !qobject_cast<QLabel *>(w))
            continue;
        places.emplace_back(w, QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    }
    return places;
}

// Every place of the bar lies whole inside the window's content, none overlaps another, and each
// has at least the room it asks for (labels are not cut, buttons not squeezed).
void expectBarFits(ViewerControlBar &bar, QWidget &window, const QRect &content, const std::string &where)
{
    const auto places = shownPlaces(bar, window);
    ASSERT_GE(places.size(), 15u) << where;
    for (size_t i = 0; i < places.size(); ++i) {
        const auto &[w, r] = places[i];
        const std::string name = where + " " + w->metaObject()->className() + " '" +
                                 w->toolTip().toStdString() + "' at " + text(r);
        EXPECT_TRUE(content.contains(r)) << name << " outside " << text(content);
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
        for (size_t j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE(r.intersects(places[j].second)) << name << " overlaps " << text(places[j].second);
    }
}

} // namespace

TEST(ViewerNarrowWindow, TheViewerAndItsBarFitTheSmallestWindow)
{
    AppFixture f;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    ASSERT_FALSE(sample::writeEvent(f.dir.filePath("TeslaCam/SavedClips"), spec).isEmpty());
    {
        UndoCoordinator undo;
        LibraryViewModel importer(*f.defaults, undo, AppPools::current());
        importer.importFolders({f.dir.filePath("TeslaCam")});
        ASSERT_TRUE(waitUntil([&] { return !importer.isImporting(); }));
    }
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());

    MainWindow window(*f.app, MainWindow::defaultContent());
    window.show();
    QWidget *central = window.centralWidget();
    auto *content = qobject_cast<ContentView *>(central);
    ASSERT_TRUE(content);
    LibraryWindowController &controller = content->controller();
    ASSERT_TRUE(waitUntil([&] { return controller.model().isLoaded(); }));
    ASSERT_EQ(controller.list().ordered.size(), 1);
    controller.openEvent(controller.list().ordered.first());
    ViewerWindow *viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        viewer = window.findChild<ViewerWindow *>();
        return viewer && viewer->view();
    }));
    ViewerView &view = *viewer->view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_TRUE(waitUntil([&] {
        return !vm.cachedVideoSize().isEmpty() && vm.cameraSources().availableMinuteKeys.size() == 2;
    }));

    for (const QSize size : {QSize(900, 600), QSize(1280, 800), QSize(1920, 1080)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window.resize(size + (window.size() - central->size()));
        pumpFor(50);
        ASSERT_EQ(central->size(), size) << at << ": the window can be made this size";
        const QRect inside(central->mapTo(&window, QPoint(0, 0)), central->size());

        // Every place at once: trim mode's cut tools, both marks (clear and ripple delete), and
        // the audio panel in the strip's place.
        ViewerControlBar &bar = *view.controlBar();
        vm.setInPoint(MediaTime::fromSeconds(0.5, 600));
        vm.setOutPoint(MediaTime::fromSeconds(2.5, 600));
        QToolButton *trim = bar.button(C::trim);
        QTest::mouseClick(trim, Qt::LeftButton);
        QToolButton *audio = bar.button(C::audio);
        QTest::mouseClick(audio, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view.audioPanel() && view.audioPanel()->isVisible(); })) << at;
        pumpFor(50);
        ASSERT_TRUE(trim->isChecked() && bar.button(C::ripple)->isVisible() &&
                    bar.button(C::nudgeForward)->isVisible())
            << at;

        // The viewer has the room it asks for in both directions: nothing is squeezed or cut.
        EXPECT_LE(viewer->minimumSizeHint().width(), viewer->width()) << at;
        EXPECT_LE(viewer->minimumSizeHint().height(), viewer->height()) << at;
        EXPECT_TRUE(inside.contains(QRect(viewer->mapTo(&window, QPoint(0, 0)), viewer->size()))) << at;
        expectBarFits(bar, window, inside, at + " everything shown");
        // Audio and Export keep saying what they are, as text where there is room, as a help
        // text where there is not.
        EXPECT_EQ(audio->toolTip(), "Music, voice-overs and sound effects");
        EXPECT_EQ(bar.button(C::exportEvent)->toolTip(), "Export edited timeline to video");
        if (size.width() >= 1280) {
            EXPECT_EQ(bar.fit(), (ControlBarFit{16, false}))
                << at << ": a roomy window keeps the bar as it is";
        }

        // Still usable: the buttons take clicks where they are drawn.
        QTest::mouseClick(audio, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view.audioPanel()->isVisible(); })) << at;
        QTest::mouseClick(trim, Qt::LeftButton);
        QTest::mouseClick(bar.button(C::clear), Qt::LeftButton);
        pumpFor(50);
        EXPECT_FALSE(trim->isChecked()) << at;
        EXPECT_FALSE(vm.inPoint() || vm.outPoint()) << at;
        expectBarFits(bar, window, inside, at + " plain");
    }
}

} // namespace viewer_narrow_window_test
