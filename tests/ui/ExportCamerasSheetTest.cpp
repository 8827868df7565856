// The camera rows of the export sheet, used in the real viewer window of a generated event as a user
// would: "Cameras:", "Size:" and "Camera names" pressed with the mouse and the keyboard, the "Choose
// Cameras" dialog ticking and ordering cameras, each choice checked in the record the sheet hands
// to the export, and the picked cameras kept in the event's sidecar file.
#include "ui/export/ExportCameraChooser.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"

#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/QtPrinters.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "viewer/export/MosaicLayout.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace export_cameras_sheet_test
{

namespace
{
// A save panel the user cancels: "Export..." hands the record over and the sheet closes.
struct CancelledPanel : ExportSavePanel {
    std::optional<QString> chooseFile(const ExportSavePanelRequest &) override { return std::nullopt; }
};

// The window over a generated event (four cameras unless told), its export host on a panel that
// never writes a file.
struct Sheet {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<EventSidecarStore> store;
    std::unique_ptr<ViewerWindow> window;
    CancelledPanel panel;
    ManualScheduler scheduler;
    ViewerExportHost *host = nullptr;

    explicit Sheet(QStringList cameras = {"front", "back", "left_repeater", "right_repeater"})
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 2;
        spec.fps = 10;
        spec.cameras = cameras;
        folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        // The viewer shows no overlay, so the sheet starts with nothing to draw.
        for (const char *key :
             {"showTelemetryBar", "showGMeter", "showZBounce", "showEnergyBar", "showMap", "showTimestamp"})
            defaults->setBool(QString::fromLatin1(key), false);
    }
    ~Sheet()
    {
        window.reset();
        OrderedFileWriter::shared()->flushAll();
    }

    // A window of its own, with a store of its own that saves in the background as the
    // program's does, so the sidecar is read from the disk as a new start of the program would.
    bool openWindow()
    {
        window.reset();
        store = std::make_unique<EventSidecarStore>(OrderedFileWriter::shared(),
                                                    EventSidecarStore::Saving::background);
        window = std::make_unique<ViewerWindow>(folder, *defaults, AppPools::current(), nullptr, nullptr,
                                                false, store.get());
        if (!viewer_window_test::showReady(*window, QSize(1100, 900)))
            return false;
        ViewerView &view = *window->view();
        delete view.findChild<ViewerExportHost *>();
        ViewerExportHost::Options options;
        options.savePanel = &panel;
        options.scheduler = &scheduler;
        host = new ViewerExportHost(view, *defaults, options);
        return true;
    }

    // The viewer's export button clicked: the sheet opens.
    ExportDialogView *openSheet()
    {
        QToolButton *button = window->view()->controlBar()->button(ViewerControlBar::Command::exportEvent);
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!window_test::waitUntil([&] { return host->dialog() && host->dialog()->isVisible(); }))
            return nullptr;
        return host->dialog();
    }

    // The event's window opened and its sheet over it; null when either did not open.
    ExportDialogView *openWindowAndSheet()
    {
        return !folder.isEmpty() && openWindow() ? openSheet() : nullptr;
    }

    // "Export..." clicked: the record the sheet handed to the export.
    std::optional<ExportConfiguration> exportRecord()
    {
        ExportDialogView *sheet = host->dialog();
        std::optional<ExportConfiguration> record;
        QObject::connect(sheet, &ExportDialogView::exportRequested,
                         [&](const ExportConfiguration &c) { record = c; });
        QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
        window_test::waitUntil([&] { return host->dialog() == nullptr; });
        return record;
    }
};

// The user opens the popup with a click and clicks the item with this text.
void pickWithMouse(QComboBox *popup, const QString &text)
{
    const int index = popup->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    popup->setFocus();
    QTest::mouseClick(popup, Qt::LeftButton);
    QAbstractItemView *list = popup->view();
    ASSERT_TRUE(window_test::waitUntil([&] { return list->isVisible(); })) << "the popup opens";
    const QRect item = list->visualRect(list->model()->index(index, 0));
    // A press and release a moment after the popup opened, as a hand's second click arrives.
    window_test::pumpFor(QApplication::doubleClickInterval() + 50);
    QTest::mouseMove(list->viewport(), item.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(window_test::waitUntil([&] { return !list->isVisible(); })) << "the popup closes";
}

// "Choose…" picked with the mouse: the chooser that opens over the sheet, or null.
ExportCameraChooser *openChooser(ExportDialogView *sheet)
{
    pickWithMouse(sheet->cameraModePopup(), "Choose…");
    if (!window_test::waitUntil(
            [&] { return sheet->cameraChooser() && sheet->cameraChooser()->isVisible(); }))
        return nullptr;
    return sheet->cameraChooser();
}

// The chooser's rows as the user sees them: "✓Front" for a ticked camera, "Rear" for another.
QStringList rows(const ExportCameraChooser &chooser)
{
    QStringList shown;
    for (int i = 0; i < chooser.list()->count(); ++i) {
        const QListWidgetItem *item = chooser.list()->item(i);
        shown << (item->checkState() == Qt::Checked ? "✓" : "") + item->text();
    }
    return shown;
}

// A click on a camera's row in the chooser (on its name, which selects it).
void clickRow(ExportCameraChooser &chooser, int row)
{
    QListWidget *list = chooser.list();
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.right() - 10, r.center().y()));
}

QByteArray sidecarBytes(const QString &folder)
{
    QFile f(EventSidecarStore::filePath(folder));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(ExportCamerasSheet, ModeSizeAndNamesPressedInTheViewersSheetGoIntoTheRecord)
{
    Sheet s;
    ExportDialogView *sheet = s.openWindowAndSheet();
    ASSERT_NE(sheet, nullptr);
    QComboBox *mode = sheet->cameraModePopup();
    QComboBox *size = sheet->sizePopup();
    QCheckBox *names = sheet->switchNamed("Camera names");
    ASSERT_TRUE(mode && size && names);

    // Today's export by default: the mosaic's options greyed.
    EXPECT_EQ(mode->currentText(), "Edited Camera");
    EXPECT_EQ(size->currentText(), "1920×1080");
    EXPECT_FALSE(size->isEnabled());
    EXPECT_FALSE(names->isEnabled());
    EXPECT_TRUE(names->isChecked());
    QStringList items, sizes;
    for (int i = 0; i < mode->count(); ++i)
        items << mode->itemText(i);
    for (int i = 0; i < size->count(); ++i)
        sizes << size->itemText(i);
    EXPECT_EQ(items, QStringList({"Edited Camera", "All Cameras", "Front Focus", "Choose…"}));
    EXPECT_EQ(sizes, QStringList({"1280×720", "1920×1080", "2560×1440", "3840×2160"}));
    {
        const std::optional<ExportConfiguration> record = s.exportRecord();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->cameras.mode, ExportCameraMode::edited);
        EXPECT_FALSE(record->requiresRendering()) << "the edited camera alone may still be copied";
    }

    // The keyboard: Down on the popup takes "All Cameras"; the mosaic's options come alive. The
    // size by the mouse, the names off by a click.
    sheet = s.openSheet();
    ASSERT_NE(sheet, nullptr);
    mode = sheet->cameraModePopup();
    size = sheet->sizePopup();
    names = sheet->switchNamed("Camera names");
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_EQ(mode->currentText(), "All Cameras");
    EXPECT_TRUE(size->isEnabled());
    EXPECT_TRUE(names->isEnabled());
    pickWithMouse(size, "2560×1440");
    EXPECT_EQ(size->currentText(), "2560×1440");
    QTest::mouseClick(names, Qt::LeftButton);
    EXPECT_FALSE(names->isChecked());
    {
        const std::optional<ExportConfiguration> record = s.exportRecord();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->cameras.mode, ExportCameraMode::all);
        EXPECT_EQ(record->cameras.size, QSize(2560, 1440));
        EXPECT_FALSE(record->cameras.cameraNames);
        EXPECT_TRUE(record->cameras.chosen.isEmpty());
        EXPECT_TRUE(record->requiresRendering()) << "a mosaic is always drawn";
    }

    // The next sheet starts from the last choice; "Front Focus" by the mouse, the largest size
    // by the keyboard, the names back on by Space.
    sheet = s.openSheet();
    ASSERT_NE(sheet, nullptr);
    mode = sheet->cameraModePopup();
    size = sheet->sizePopup();
    names = sheet->switchNamed("Camera names");
    EXPECT_EQ(mode->currentText(), "All Cameras");
    EXPECT_EQ(size->currentText(), "2560×1440");
    EXPECT_FALSE(names->isChecked());
    pickWithMouse(mode, "Front Focus");
    EXPECT_EQ(mode->currentText(), "Front Focus");
    size->setFocus();
    QTest::keyClick(size, Qt::Key_Down);
    names->setFocus();
    QTest::keyClick(names, Qt::Key_Space);
    {
        const std::optional<ExportConfiguration> record = s.exportRecord();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->cameras.mode, ExportCameraMode::frontFocus);
        EXPECT_EQ(record->cameras.size, QSize(3840, 2160));
        EXPECT_TRUE(record->cameras.cameraNames);
    }

    // Back to the edited camera: the mosaic's options grey out again.
    sheet = s.openSheet();
    ASSERT_NE(sheet, nullptr);
    pickWithMouse(sheet->cameraModePopup(), "Edited Camera");
    EXPECT_FALSE(sheet->sizePopup()->isEnabled());
    EXPECT_FALSE(sheet->switchNamed("Camera names")->isEnabled());
    const std::optional<ExportConfiguration> record = s.exportRecord();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->cameras.mode, ExportCameraMode::edited);
    EXPECT_EQ(s.defaults->string("exportCameraMode"), QString("edited"));
    EXPECT_EQ(s.defaults->string("exportMosaicSize"), QString("3840x2160"));
}

TEST(ExportCamerasSheet, ChooseCamerasPicksAndOrdersThemKeepsThemInTheSidecarAndCancelKeepsTheOldChoice)
{
    Sheet s;
    ExportDialogView *sheet = s.openWindowAndSheet();
    ASSERT_NE(sheet, nullptr);

    // "Choose…" opens the chooser over the sheet with every camera ticked, in their places.
    ExportCameraChooser *chooser = openChooser(sheet);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(rows(*chooser), QStringList({"✓Front", "✓Rear", "✓Left Repeater", "✓Right Repeater"}));

    // Cancel: nothing changes, the popup shows the edited camera again.
    QTest::mouseClick(chooser->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(window_test::waitUntil([&] { return sheet->cameraChooser() == nullptr; }));
    EXPECT_EQ(sheet->cameraModePopup()->currentText(), "Edited Camera");
    EXPECT_EQ(sheet->state().cameras.mode, ExportCameraMode::edited);
    EXPECT_FALSE(sheet->sizePopup()->isEnabled());

    // Again, by the keyboard: Down through the popup to "Choose…".
    QComboBox *mode = sheet->cameraModePopup();
    mode->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(mode, Qt::Key_Down);
    ASSERT_TRUE(window_test::waitUntil(
        [&] { return sheet->cameraChooser() && sheet->cameraChooser()->isVisible(); }));
    chooser = sheet->cameraChooser();
    QListWidget *list = chooser->list();
    ASSERT_TRUE(window_test::waitUntil([&] { return list->hasFocus(); })) << "the list takes the keyboard";

    // Space unticks the current camera (Front); a click on Left Repeater's row and Space untick it.
    QTest::keyClick(list, Qt::Key_Space);
    clickRow(*chooser, 2);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(rows(*chooser), QStringList({"Front", "✓Rear", "Left Repeater", "✓Right Repeater"}));
    // Right Repeater to the top by Alt+Up, three times (a fourth does nothing); then Rear, now
    // third, up one by its button.
    clickRow(*chooser, 3);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_FALSE(chooser->moveUpButton()->isEnabled());
    EXPECT_EQ(rows(*chooser), QStringList({"✓Right Repeater", "Front", "✓Rear", "Left Repeater"}));
    clickRow(*chooser, 2);
    QTest::mouseClick(chooser->moveUpButton(), Qt::LeftButton);
    EXPECT_EQ(rows(*chooser), QStringList({"✓Right Repeater", "✓Rear", "Front", "Left Repeater"}));
    // Down by its button and back up by Alt+Up.
    QTest::mouseClick(chooser->moveDownButton(), Qt::LeftButton);
    EXPECT_EQ(rows(*chooser), QStringList({"✓Right Repeater", "Front", "✓Rear", "Left Repeater"}));
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(list->currentRow(), 1) << "the moved camera stays the current one";

    // No camera ticked: OK is greyed, Return does not close.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(chooser->okButton()->isEnabled());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(chooser->isVisible());
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(chooser->okButton()->isEnabled());

    // OK by Return: the sheet shows the chosen cameras; they go into the sidecar file.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(window_test::waitUntil([&] { return sheet->cameraChooser() == nullptr; }));
    EXPECT_EQ(sheet->cameraModePopup()->currentText(), "Choose…");
    EXPECT_EQ(sheet->labelText("chosenCameras"), "(Right Repeater, Rear)");
    EXPECT_TRUE(sheet->sizePopup()->isEnabled());
    ASSERT_TRUE(s.store->flush(s.folder));
    EXPECT_TRUE(sidecarBytes(s.folder).contains(R"("exportCameras":["Right Repeater","Rear"])"))
        << sidecarBytes(s.folder).toStdString();

    // "Choose…" again starts from that list; changes then Escape keep it as it was.
    chooser = openChooser(sheet);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(rows(*chooser), QStringList({"✓Right Repeater", "✓Rear", "Front", "Left Repeater"}));
    QTest::keyClick(chooser->list(), Qt::Key_Space);
    QTest::keyClick(chooser->list(), Qt::Key_Escape);
    ASSERT_TRUE(window_test::waitUntil([&] { return sheet->cameraChooser() == nullptr; }));
    EXPECT_TRUE(sheet->isVisible()) << "Escape closes the chooser, not the sheet";
    EXPECT_EQ(sheet->cameraModePopup()->currentText(), "Choose…");
    EXPECT_EQ(sheet->labelText("chosenCameras"), "(Right Repeater, Rear)");

    const std::optional<ExportConfiguration> record = s.exportRecord();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->cameras.mode, ExportCameraMode::chosen);
    EXPECT_EQ(record->cameras.chosen, QStringList({"Right Repeater", "Rear"}));
    EXPECT_EQ(record->cameras.size, QSize(1920, 1080));
    EXPECT_TRUE(record->cameras.cameraNames);

    // A new window with a store that reads the file: the event's cameras come back from it.
    ASSERT_TRUE(s.openWindow());
    sheet = s.openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->cameraModePopup()->currentText(), "Choose…");
    EXPECT_EQ(sheet->labelText("chosenCameras"), "(Right Repeater, Rear)");
    EXPECT_EQ(sheet->state().cameras.chosen, QStringList({"Right Repeater", "Rear"}));
}

// Six cameras: "Choose…" starts with them in the places "All Cameras" gives them, so OK without
// a change exports that very picture.
TEST(ExportCamerasSheet, ChooseStartsFromTheAllCamerasPlacesOfASixCameraEvent)
{
    Sheet s({"front", "back", "left_repeater", "right_repeater", "left_pillar", "right_pillar"});
    ExportDialogView *sheet = s.openWindowAndSheet();
    ASSERT_NE(sheet, nullptr);
    ExportCameraChooser *chooser = openChooser(sheet);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(rows(*chooser), QStringList({"✓Left Pillar", "✓Front", "✓Right Pillar", "✓Left Repeater",
                                           "✓Rear", "✓Right Repeater"}));
    QTest::mouseClick(chooser->okButton(), Qt::LeftButton);
    ASSERT_TRUE(window_test::waitUntil([&] { return sheet->cameraChooser() == nullptr; }));
    EXPECT_EQ(sheet->labelText("chosenCameras"),
              "(Left Pillar, Front, Right Pillar, Left Repeater, Rear, Right Repeater)");
    const std::optional<ExportConfiguration> record = s.exportRecord();
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(record->cameras.mode, ExportCameraMode::chosen);
    const QSize size = record->cameras.size;
    EXPECT_EQ(mosaiclayout::tiles(ExportCameraMode::chosen, record->cameras.chosen, size),
              mosaiclayout::tiles(ExportCameraMode::all, record->cameras.chosen, size))
        << "the grid of the cars' six places";
}

} // namespace export_cameras_sheet_test
