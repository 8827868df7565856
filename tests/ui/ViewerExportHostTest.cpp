// Exporting from the real viewer window: the export button opens the options sheet, "Export..."
// goes through the save panel to a finished file revealed in the file manager; a failure shows
// the "Export Error" alert.
#include "ui/export/ViewerExportHost.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ExportProgressSheet.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/export/ViewerExportFlow.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"

#include "platform/UserDefaults.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "viewer/ViewerScheduler.h"
#include "viewer/ViewerViewModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

namespace viewer_export_host_test
{

namespace
{
// Exports of real footage may take long on a loaded machine.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    return window_test::waitUntil(done, timeoutMs);
}

struct OneAnswerPanel : ExportSavePanel {
    std::optional<QString> answer;
    std::vector<ExportSavePanelRequest> requests;
    std::optional<QString> chooseFile(const ExportSavePanelRequest &request) override
    {
        requests.push_back(request);
        return answer;
    }
};
} // namespace

TEST(ViewerExportHost, ExportFromTheViewerWindowToARevealedFileAndAFailureAlert)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front"};
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    // The viewer hides every overlay but the timestamp: the sheet starts from that.
    for (const char *key : {"showTelemetryBar", "showGMeter", "showZBounce", "showEnergyBar", "showMap"})
        defaults.setBool(QString::fromLatin1(key), false);

    ViewerWindow window(folder, defaults, nullptr, nullptr, true);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    ASSERT_NE(view.findChild<ViewerExportHost *>(), nullptr) << "the window hosts the export";
    // The same host again, with a scripted panel, virtual time and a recorded reveal.
    delete view.findChild<ViewerExportHost *>();
    OneAnswerPanel panel;
    ManualScheduler scheduler;
    QStringList revealed;
    ViewerExportHost::Options options;
    options.eventName = [] { return QStringLiteral("Trip"); };
    options.savePanel = &panel;
    options.scheduler = &scheduler;
    options.reveal = [&](const QString &path) { revealed << path; };
    auto *host = new ViewerExportHost(view, defaults, options);

    view.runCommand(ViewerControlBar::Command::exportEvent);
    EXPECT_TRUE(view.showExportDialog);
    ASSERT_NE(host->dialog(), nullptr);
    ExportDialogView &dialog = *host->dialog();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.switchNamed("Timestamp overlay")->isChecked());
    EXPECT_FALSE(dialog.switchNamed("Telemetry Bar")->isChecked());
    EXPECT_FALSE(dialog.switchNamed("HUD")->isChecked());

    // The panel cancelled: the sheet is gone and nothing runs.
    dialog.exportButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(host->dialog(), nullptr);
    EXPECT_FALSE(view.showExportDialog);
    EXPECT_EQ(host->progressSheet(), nullptr);
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(panel.requests[0].proposedName, "Trip_export.mp4");

    // Confirmed: the progress sheet runs to the end, the file is revealed 0.3 s later.
    const QString out = dir.filePath("out/Trip_export.mp4");
    QDir().mkpath(dir.filePath("out"));
    panel.answer = out;
    view.runCommand(ViewerControlBar::Command::exportEvent);
    ASSERT_NE(host->dialog(), nullptr);
    host->dialog()->exportButton()->click();
    ASSERT_NE(host->progressSheet(), nullptr);
    EXPECT_TRUE(host->progressSheet()->isVisible());
    EXPECT_EQ(host->progressSheet()->statusText(), "Preparing…");
    ASSERT_TRUE(waitUntil([&] { return !host->flow().isExporting; }));
    EXPECT_EQ(host->progressSheet(), nullptr);
    EXPECT_EQ(host->errorAlert(), nullptr);
    EXPECT_GT(QFileInfo(out).size(), 0);
    EXPECT_EQ(defaults.string("LastExportFolderPath"), dir.filePath("out"));
    EXPECT_TRUE(revealed.isEmpty());
    scheduler.advance(0.3);
    EXPECT_EQ(revealed, QStringList{out});
    EXPECT_TRUE(MediaReader::open(out, MediaReader::Mode::Packets) != nullptr);

    // A folder that does not exist: the export fails and the alert shows its message.
    panel.answer = dir.filePath("missing/x.mp4");
    view.runCommand(ViewerControlBar::Command::exportEvent);
    host->dialog()->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !host->flow().isExporting; }));
    ASSERT_NE(host->errorAlert(), nullptr);
    EXPECT_EQ(host->errorAlert()->windowTitle() + host->errorAlert()->text(),
              "Export Error" + host->flow().exportError.value_or("?"));
    EXPECT_FALSE(host->errorAlert()->text().isEmpty());
    host->errorAlert()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_FALSE(host->flow().showExportError);
    EXPECT_FALSE(host->flow().exportError.has_value());
    scheduler.advance(1);
    EXPECT_EQ(revealed.size(), 1);
}

// An export that goes on past a camera file it cannot read tells the user which one, in the
// "Export Finished" sheet, and still reveals the file.
TEST(ViewerExportHost, FinishedSheetNamesTheClipsThatCouldNotBeRead)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QString broken = QDir(folder).filePath("2024-05-01_09-01-00-front.mp4");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(64));
    }
    UserDefaults defaults(dir.filePath("defaults.json"));
    for (const char *key : {"showTelemetryBar", "showGMeter", "showZBounce", "showEnergyBar", "showMap"})
        defaults.setBool(QString::fromLatin1(key), false);

    ViewerWindow window(folder, defaults, nullptr, nullptr, true);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    delete view.findChild<ViewerExportHost *>();
    OneAnswerPanel panel;
    ManualScheduler scheduler;
    QStringList revealed;
    ViewerExportHost::Options options;
    options.savePanel = &panel;
    options.scheduler = &scheduler;
    options.reveal = [&](const QString &path) { revealed << path; };
    auto *host = new ViewerExportHost(view, defaults, options);

    const QString out = dir.filePath("out.mp4");
    panel.answer = out;
    view.runCommand(ViewerControlBar::Command::exportEvent);
    ASSERT_NE(host->dialog(), nullptr);
    host->dialog()->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !host->flow().isExporting; }));
    EXPECT_EQ(host->errorAlert(), nullptr) << host->flow().exportError.value_or("").toStdString();
    EXPECT_GT(QFileInfo(out).size(), 0);
    ASSERT_NE(host->finishedSheet(), nullptr);
    EXPECT_EQ(host->finishedSheet()->windowTitle(), "Export Finished");
    EXPECT_EQ(host->finishedSheet()->text(), "1 of 2 clips could not be read: 2024-05-01_09-01-00-front.mp4");
    scheduler.advance(0.3);
    EXPECT_EQ(revealed, QStringList{out});
    host->finishedSheet()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_FALSE(host->flow().showExportReport);
    EXPECT_EQ(host->finishedSheet(), nullptr);
}

} // namespace viewer_export_host_test
