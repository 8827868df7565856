// The angle picker sheet presented by the real viewer window over generated footage: built at
// the viewer's camera and playhead, driven by its keys and controls, adding a replay and
// closing in the same step.
#include "driver/ViewerDriver.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Symbols.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/AnglePickerSheet.h"
#include "ui/viewer/KeyEventCatcher.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/AnglePickerViewModel.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/export/ViewerExport.h"
#include "viewer/media/VideoSink.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <functional>

namespace viewer_angle_picker_sheet_test
{

namespace
{

using window_test::waitUntil;

// A press as the window system delivers it: to the focused widget of the sheet.
void press(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &e);
}

// A wheel or trackpad event as the window system delivers it over the sheet's picture; answers
// whether something took it.
bool wheel(QWidget *w, QPoint pixels, QPoint angle, Qt::ScrollPhase phase, bool inverted = false)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, inverted);
    return QApplication::sendEvent(w, &e);
}

} // namespace

TEST(ViewerAnglePickerSheet, OpensAtTheViewerAndAddsAReplay)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    ViewerWindow window(folder, defaults, AppPools::current());
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_TRUE(waitUntil([&] { return vm.duration().isNumeric() && vm.duration().seconds() > 3; }));
    vm.switchCamera("Rear");
    vm.seek(MediaTime::fromSeconds(1.5, 600));

    // The picker opens at the playhead the master player reports once paused there.
    ICameraPlayer *master = vm.cameraRig().master();
    ASSERT_TRUE(waitUntil([&] { return vm.cachedFrameRate() == 10.0f; }));
    ASSERT_TRUE(waitUntil([&] { return std::fabs(master->currentTime().seconds() - 1.5) < 0.05; }));
    view.runCommand(ViewerControlBar::Command::anglePicker);
    EXPECT_TRUE(view.showAnglePicker);
    AnglePickerSheet *sheet = window.anglePickerSheet();
    ASSERT_TRUE(sheet);
    AnglePickerViewModel &picker = sheet->model();
    ASSERT_TRUE(waitUntil([&] { return picker.duration().isNumeric() && picker.duration().seconds() > 3; }));
    // The picker's player goes to the viewer's playhead once it is ready.
    ASSERT_TRUE(waitUntil([&] { return std::fabs(picker.currentTime().seconds() - 1.5) < 0.05; }));
    EXPECT_EQ(sheet->cameraSegments(), (QStringList{"Front", "Rear"}));
    EXPECT_EQ(sheet->selectedSegment(), "Rear");
    EXPECT_NEAR(picker.currentTime().seconds(), 1.5, 0.05);
    EXPECT_FALSE(picker.isPlaying());
    EXPECT_EQ(sheet->speedButton()->text(), "1\u00D7");
    EXPECT_TRUE(sheet->inLabel()->isHidden());
    EXPECT_TRUE(sheet->clearButton()->isHidden());
    EXPECT_EQ(sheet->timeLabel()->text(), "0:01.05"); // frames at the footage's 10 per second
    // The whole camera is a range: enabled with neither In nor Out.
    EXPECT_TRUE(sheet->addButton()->isEnabled());

    // Keys of the sheet's window go to the picker's table; unhandled ones go on.
    // No control of the sheet takes the focus: presses reach the picture or the sheet itself.
    ASSERT_TRUE(sheet->findChild<KeyEventCatcher *>());
    EXPECT_TRUE(sheet->findChild<KeyEventCatcher *>()->isMonitoring());
    QWidget *target = sheet->videoView();
    press(target, Qt::Key_I, Qt::NoModifier, "i");
    ASSERT_TRUE(picker.inPoint());
    EXPECT_NEAR(picker.inPoint()->seconds(), 1.5, 0.05);
    EXPECT_FALSE(sheet->inLabel()->isHidden());
    EXPECT_EQ(sheet->inLabel()->text(), sheet->timeLabel()->text().prepend("In: "));
    EXPECT_FALSE(sheet->clearButton()->isHidden());
    // The number keys of cameras without files (1 Left Repeater, 2 Left Pillar, 5 Right Pillar,
    // 6 Right Repeater) change nothing: the camera and its In point stay.
    for (const auto &[key, text] :
         {std::pair{Qt::Key_1, "1"}, {Qt::Key_2, "2"}, {Qt::Key_5, "5"}, {Qt::Key_6, "6"}}) {
        press(target, key, Qt::NoModifier, QString::fromLatin1(text));
        EXPECT_EQ(picker.selectedLabel(), "Rear") << text;
        EXPECT_TRUE(picker.inPoint()) << text;
    }
    press(target, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(picker.currentTime().seconds(), 2.5, 0.05);
    press(target, Qt::Key_O, Qt::ShiftModifier, "O"); // Shift+O is not the Out key
    EXPECT_FALSE(picker.outPoint());
    press(target, Qt::Key_O, Qt::NoModifier, "o");
    ASSERT_TRUE(picker.outPoint());
    press(sheet, Qt::Key_Up);
    EXPECT_NEAR(picker.currentTime().seconds(), 1.5, 0.05);
    // Scrolling 3 points moves 0.15 s back, never before zero.
    sheet->scrollScrub(3);
    EXPECT_NEAR(picker.currentTime().seconds(), 1.35, 0.01);
    sheet->scrollScrub(300);
    EXPECT_NEAR(picker.currentTime().seconds(), 0, 1e-9);
    EXPECT_EQ(sheet->slider()->value(), 0);
    // Scrolling over the picture scrubs the same way: a mouse notch is 9 points (0.45 s), a
    // trackpad's horizontal pixels count one for one.
    struct WheelCase {
        const char *name;
        QPoint pixels, angle;
        std::vector<Qt::ScrollPhase> phases; // one event each; only the event that moves carries deltas
        bool inverted;
        double seconds; // from 1.5 s
    } wheels[] = {
        {"a mouse notch towards the user", {}, {0, -120}, {Qt::NoScrollPhase}, false, 1.95},
        {"a mouse notch away from the user", {}, {0, 120}, {Qt::NoScrollPhase}, false, 1.05},
        {"a notch with natural scrolling", {}, {0, 120}, {Qt::NoScrollPhase}, true, 1.95},
        {"a trackpad swipe of 6 pixels",
         {6, 0},
         {6, 0},
         {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollEnd},
         false,
         1.2},
        {"a trackpad swipe of 2 pixels",
         {2, 0},
         {2, 0},
         {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollEnd},
         false,
         1.5},
    };
    for (const WheelCase &c : wheels) {
        SCOPED_TRACE(c.name);
        picker.seek(MediaTime::fromSeconds(1.5, 600));
        for (Qt::ScrollPhase phase : c.phases) {
            const bool moves = phase == Qt::NoScrollPhase || phase == Qt::ScrollUpdate;
            EXPECT_TRUE(
                wheel(target, moves ? c.pixels : QPoint(), moves ? c.angle : QPoint(), phase, c.inverted));
        }
        EXPECT_NEAR(picker.currentTime().seconds(), c.seconds, 0.01);
    }

    // Speed 2×, then "Add to Sequence": the viewer gets a replay of Rear 1.5-2.5 s at 2×, and
    // the sheet closes in the same step, leaving its player paused.
    picker.setSpeed(2.0f);
    EXPECT_EQ(sheet->speedButton()->text(), "2\u00D7");
    picker.togglePlay();
    const size_t before = vm.editSegments().size();
    sheet->addButton()->click();
    EXPECT_FALSE(view.showAnglePicker);
    EXPECT_FALSE(picker.isPlaying());
    ASSERT_GT(vm.editSegments().size(), before);
    bool found = false;
    for (const EditSegment &s : vm.editSegments())
        if (s.replaySourceStart && s.cameraLabel == "Rear") {
            found = true;
            EXPECT_FLOAT_EQ(s.speed, 2.0f);
            EXPECT_NEAR(s.replaySourceStart->seconds(), 1.5, 0.05);
        }
    EXPECT_TRUE(found);
    ASSERT_TRUE(waitUntil([&] { return window.anglePickerSheet() == nullptr; }, 60000));

    // Opened again: a new picker; the close button dismisses without adding.
    view.runCommand(ViewerControlBar::Command::anglePicker);
    ASSERT_TRUE(window.anglePickerSheet());
    EXPECT_FALSE(window.anglePickerSheet()->model().inPoint());
    // Playing refreshes the sheet on every tick: once its icons are made, no SVG is parsed.
    AnglePickerViewModel &again = window.anglePickerSheet()->model();
    ASSERT_TRUE(waitUntil([&] { return again.duration().isNumeric() && again.duration().seconds() > 3; }));
    again.togglePlay();
    again.togglePlay();
    // Pictures the window behind draws ahead on workers (its bar's neighbouring sizes) are not
    // the sheet's: on a loaded machine they may still be being drawn.
    ASSERT_TRUE(window_test::waitForWorkers());
    const quint64 parses = Symbols::svgParseCount();
    again.togglePlay();
    window_test::pumpFor(500);
    again.togglePlay();
    EXPECT_EQ(Symbols::svgParseCount(), parses);
    const size_t after = vm.editSegments().size();
    window.anglePickerSheet()->onDismiss();
    EXPECT_FALSE(view.showAnglePicker);
    EXPECT_EQ(vm.editSegments().size(), after);

    ASSERT_TRUE(waitUntil([&] { return window.anglePickerSheet() == nullptr; }, 60000));

    // The export and minute-trash sheets come from their own screens through the window's
    // factories; without one the request is dropped and the flag cleared.
    view.runCommand(ViewerControlBar::Command::exportEvent);
    EXPECT_FALSE(view.showExportDialog);
    EXPECT_FALSE(window.presentedSheet());
    int built = 0;
    window.exportSheetFactory = [&](ViewerWindow &w) {
        ++built;
        EXPECT_EQ(&w, &window);
        return new QDialog;
    };
    view.runCommand(ViewerControlBar::Command::exportEvent);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(view.showExportDialog);
    ASSERT_TRUE(window.presentedSheet());
    EXPECT_EQ(window.presentedSheet()->parentWidget(), &window);
    EXPECT_EQ(window.presentedSheet()->windowModality(), Qt::WindowModal);
    window.presentedSheet()->reject();
    EXPECT_FALSE(view.showExportDialog);
    // The export's start values are read from the viewer and the stored keys when asked.
    defaults.setBool("showHUD", true);
    const auto start = ExportDialogState::open(exportDialogInputs(vm, defaults), defaults);
    EXPECT_TRUE(start.burnHUD);
    EXPECT_FALSE(start.burnTelemetryBar);
}

// Once the edit differs from the footage (a range rippled out, a segment slowed down), the
// picker opens at the moment the viewer shows, not at the playhead's timeline time, and adds its
// replay from there.
TEST(ViewerAnglePickerSheet, OpensAtTheMomentTheViewerShows)
{
    struct Case {
        const char *name;
        // Changes the edit of the 12 s event as a user does, the playhead left anywhere.
        std::function<void(vpdrive::ViewerDriver &, ViewerViewModel &)> edit;
        double playhead; // timeline seconds
        double source;   // the footage's seconds shown there
        double duration; // of the edit once changed
    } cases[] = {
        {"ripple delete of 2-5 s",
         [](vpdrive::ViewerDriver &d, ViewerViewModel &vm) {
             vm.seek(MediaTime::fromSeconds(2, 600));
             d.key("I");
             vm.seek(MediaTime::fromSeconds(5, 600));
             d.key("O");
             d.key("Ctrl+X");
         },
         6, 9, 9},
        {"the whole edit at half speed",
         [](vpdrive::ViewerDriver &, ViewerViewModel &vm) { vm.setSpeedForAll(0.5f); }, 6, 3, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 12;
        spec.fps = 10;
        spec.cameras = {"front", "back"};
        spec.telemetry = false;
        spec.frameNumbers = true;
        const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
        ASSERT_FALSE(folder.isEmpty());
        QString error;
        auto viewer = vpdrive::DrivenViewer::open(folder, {}, QSize(1280, 800), &error);
        ASSERT_TRUE(viewer) << error.toStdString();
        vpdrive::ViewerDriver &d = viewer->driver();
        ViewerView &view = *viewer->window().view();
        ViewerViewModel &vm = view.viewModel();
        ASSERT_TRUE(waitUntil([&] { return std::fabs(vm.duration().seconds() - 12) < 0.01; }, 60000));
        ASSERT_TRUE(waitUntil([&] { return vm.cachedFrameRate() == 10.0f; }));
        auto shownFrame = [](VideoSink *sink) {
            return sink ? sample::readFrameNumber(sink->latest().image).value_or(-1000) : -1000;
        };
        const int frame = int(std::lround(c.source * 10));

        c.edit(d, vm);
        // The pointer leaves the timeline, as a user's does on the way to the picker's button: a
        // hover over the track shows the frame under the pointer instead of the playhead's.
        d.move(d.element("controlBar.anglePicker").value_or(QRectF()).center());
        ASSERT_TRUE(waitUntil([&] { return std::fabs(vm.duration().seconds() - c.duration) < 0.01; }))
            << vm.duration().seconds();
        vm.seek(MediaTime::fromSeconds(c.playhead, 600));
        ASSERT_TRUE(waitUntil([&] { return shownFrame(view.mainVideoView()->sink()) == frame; }))
            << shownFrame(view.mainVideoView()->sink());

        d.click(d.element("controlBar.anglePicker").value_or(QRectF()).center());
        AnglePickerSheet *sheet = viewer->window().anglePickerSheet();
        ASSERT_TRUE(sheet);
        AnglePickerViewModel &picker = sheet->model();
        EXPECT_NEAR(vm.currentTime().seconds(), c.playhead, 0.001);
        ASSERT_TRUE(
            waitUntil([&] { return picker.duration().isNumeric() && picker.duration().seconds() > 11; }));
        EXPECT_TRUE(waitUntil([&] { return std::fabs(picker.currentTime().seconds() - c.source) < 0.001; }))
            << picker.currentTime().seconds();
        EXPECT_TRUE(waitUntil(
            [&] { return shownFrame(picker.player() ? picker.player()->videoSink() : nullptr) == frame; },
            60000))
            << shownFrame(picker.player() ? picker.player()->videoSink() : nullptr);

        // In here, Out a second later, "Add to Sequence": the replay shows that second of the
        // footage.
        press(sheet->videoView(), Qt::Key_I, Qt::NoModifier, "i");
        press(sheet->videoView(), Qt::Key_Right, Qt::ShiftModifier);
        press(sheet->videoView(), Qt::Key_O, Qt::NoModifier, "o");
        sheet->addButton()->click();
        bool found = false;
        for (const EditSegment &s : vm.editSegments())
            if (s.replaySourceStart) {
                found = true;
                EXPECT_NEAR(s.replaySourceStart->seconds(), c.source, 0.001);
                ASSERT_TRUE(s.endTime);
                EXPECT_NEAR(s.endTime->seconds(), c.source + 1, 0.001);
            }
        EXPECT_TRUE(found);
        ASSERT_TRUE(waitUntil([&] { return viewer->window().anglePickerSheet() == nullptr; }));
    }
}

} // namespace viewer_angle_picker_sheet_test
