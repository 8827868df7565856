// Exporting from the real viewer window: the export button opens the options sheet, "Export..."
// goes through the save panel to a finished file, announced by a notice whose "Show in Files"
// reveals it in the file manager; a failure shows the "Export Error" alert.
#include "ui/export/ViewerExportHost.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ExportProgressSheet.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/export/ViewerExportFlow.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"

#include "platform/AppPools.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/ViewerWindowFixture.h"
#include "support/WavFixture.h"
#include "support/WindowWait.h"
#include "viewer/ViewerViewModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace viewer_export_host_test
{

namespace
{
// Exports of real footage may take long on a loaded machine.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    return window_test::waitUntil(done, timeoutMs);
}

// A generated event of `minutes` minutes, each `secondsPerMinute` seconds long, in `dir`.
QString writeShortEvent(const QTemporaryDir &dir, int minutes, double secondsPerMinute, double fps,
                        const QStringList &cameras)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = minutes;
    spec.secondsPerMinute = secondsPerMinute;
    spec.fps = fps;
    spec.cameras = cameras;
    return sample::writeEvent(dir.filePath("SavedClips"), spec);
}

// The viewer hides every overlay but the timestamp (and that too when asked): the sheet starts
// from that.
void hideOverlays(UserDefaults &defaults, bool timestampToo = false)
{
    for (const char *key : {"showTelemetryBar", "showGMeter", "showZBounce", "showEnergyBar", "showMap"})
        defaults.setBool(QString::fromLatin1(key), false);
    if (timestampToo)
        defaults.setBool(QStringLiteral("showTimestamp"), false);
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

// Puts a host on the stand-ins in place of the one the window made: `panel` answers its save
// panel and `scheduler` runs its work in virtual time.
ViewerExportHost *replaceHost(ViewerView &view, UserDefaults &defaults, OneAnswerPanel &panel,
                              ManualScheduler &scheduler, ViewerExportHost::Options options)
{
    delete view.findChild<ViewerExportHost *>();
    options.savePanel = &panel;
    options.scheduler = &scheduler;
    return new ViewerExportHost(view, defaults, options);
}

} // namespace

TEST(ViewerExportHost, ExportFromTheViewerWindowToANoticeShowInFilesAndAFailureAlert)
{
    QTemporaryDir dir;
    const QString folder = writeShortEvent(dir, 1, 2, 10, {"front"});
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    hideOverlays(defaults);

    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, true);
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1000, 700)));
    ViewerView &view = *window.view();
    ASSERT_NE(view.findChild<ViewerExportHost *>(), nullptr) << "the window hosts the export";
    // The same host again, with a scripted panel, virtual time and a recorded reveal.
    OneAnswerPanel panel;
    ManualScheduler scheduler;
    QStringList revealed;
    ViewerExportHost::Options options;
    options.eventName = [] { return QStringLiteral("Trip"); };
    options.reveal = [&](const QString &path) { revealed << path; };
    auto *host = replaceHost(view, defaults, panel, scheduler, options);

    view.runCommand(ViewerControlBar::Command::exportEvent);
    EXPECT_TRUE(view.showExportDialog);
    ASSERT_NE(host->dialog(), nullptr);
    ExportDialogView &dialog = *host->dialog();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.switchNamed("Timestamp overlay")->isChecked());
    EXPECT_FALSE(dialog.switchNamed("Telemetry Bar")->isChecked());
    EXPECT_FALSE(dialog.switchNamed("HUD")->isChecked());
    // No music, voice-over or sound effect yet: nothing to include.
    EXPECT_FALSE(dialog.switchNamed("Include music and voice-overs")->isEnabled());
    EXPECT_TRUE(dialog.isRowShown("Add music, a voice-over or a sound effect in the audio panel first"));

    // The panel cancelled: the sheet is gone and nothing runs.
    dialog.exportButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(host->dialog(), nullptr);
    EXPECT_FALSE(view.showExportDialog);
    EXPECT_EQ(host->progressSheet(), nullptr);
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(panel.requests[0].proposedName, "Trip_export.mp4");

    // Confirmed: the progress sheet runs to the end, then the notice says where the file is.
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
    ASSERT_NE(host->finishedSheet(), nullptr);
    EXPECT_TRUE(host->finishedSheet()->isVisible());
    EXPECT_EQ(host->finishedSheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(host->finishedSheet()->windowTitle(), "Export Finished");
    EXPECT_EQ(host->finishedSheet()->text(), "The video was saved to\n" + out);
    scheduler.advance(1);
    EXPECT_TRUE(revealed.isEmpty()) << "the file manager opens when asked";
    auto *showInFiles = host->finishedSheet()->findChild<QPushButton *>("showInFiles");
    ASSERT_NE(showInFiles, nullptr);
    EXPECT_EQ(showInFiles->text(), "Show in Files");
    showInFiles->click();
    QApplication::processEvents();
    EXPECT_EQ(revealed, QStringList{out});
    EXPECT_EQ(host->finishedSheet(), nullptr);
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
// "Export Finished" notice under where the file is.
TEST(ViewerExportHost, FinishedSheetNamesTheClipsThatCouldNotBeRead)
{
    QTemporaryDir dir;
    const QString folder = writeShortEvent(dir, 2, 2, 10, {"front", "back"});
    ASSERT_FALSE(folder.isEmpty());
    const QString broken = QDir(folder).filePath("2024-05-01_09-01-00-front.mp4");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(64));
    }
    UserDefaults defaults(dir.filePath("defaults.json"));
    hideOverlays(defaults);

    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, true);
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1000, 700)));
    ViewerView &view = *window.view();
    // The export counts the frames each stretch should hold at the event's frame rate, which is
    // known once the cameras are probed.
    ASSERT_TRUE(waitUntil([&] { return view.viewModel().cachedFrameRate() == 10.0f; }));
    OneAnswerPanel panel;
    ManualScheduler scheduler;
    QStringList revealed;
    ViewerExportHost::Options options;
    options.reveal = [&](const QString &path) { revealed << path; };
    auto *host = replaceHost(view, defaults, panel, scheduler, options);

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
    EXPECT_EQ(host->finishedSheet()->text().toStdString(),
              ("The video was saved to\n" + out +
               "\n\n1 of 2 clips could not be read: 2024-05-01_09-01-00-front.mp4")
                  .toStdString());
    host->finishedSheet()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_FALSE(host->flow().showExportReport);
    EXPECT_EQ(host->finishedSheet(), nullptr);
    scheduler.advance(1);
    EXPECT_TRUE(revealed.isEmpty()) << "OK only closes the notice";
}

// An export started the moment the viewer opens, before it has probed the cameras' frame rate,
// counts the frames each stretch should hold at the rate the files agree on, not at a stand-in
// rate: an intact event reports nothing missing whether its cameras run slower or faster than
// the stand-in.
TEST(ViewerExportHost, AnExportStartedAtOnceCountsFramesAtTheCamerasOwnRate)
{
    for (const double fps : {10.0, 36.0}) {
        QTemporaryDir dir;
        const QString folder = writeShortEvent(dir, 2, 2, fps, {"front", "back"});
        ASSERT_FALSE(folder.isEmpty());
        UserDefaults defaults(dir.filePath("defaults.json"));
        hideOverlays(defaults);

        ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, true);
        ASSERT_TRUE(viewer_window_test::showView(window, QSize(1000, 700)));
        ViewerView &view = *window.view();
        OneAnswerPanel panel;
        ManualScheduler scheduler;
        ViewerExportHost::Options options;
        options.reveal = [](const QString &) {};
        auto *host = replaceHost(view, defaults, panel, scheduler, options);

        const QString out = dir.filePath("out.mp4");
        panel.answer = out;
        view.runCommand(ViewerControlBar::Command::exportEvent);
        ASSERT_NE(host->dialog(), nullptr);
        host->dialog()->exportButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !host->flow().isExporting; }));
        EXPECT_EQ(host->errorAlert(), nullptr) << host->flow().exportError.value_or("").toStdString();
        ASSERT_NE(host->finishedSheet(), nullptr) << fps;
        EXPECT_EQ(host->finishedSheet()->text().toStdString(),
                  ("The video was saved to\n" + out).toStdString())
            << fps;
        host->finishedSheet()->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
    }
}

// The event's sound in the viewer reaches its export: with a sound effect on its lane the sheet
// opens with "Include music and voice-overs" on, and the file carries an AAC stereo track as long
// as its video; switched off, the file has none.
TEST(ViewerExportHost, TheViewersSoundGoesIntoTheExportUnlessSwitchedOff)
{
    QTemporaryDir dir;
    const QString folder = writeShortEvent(dir, 1, 3, 10, {"front"});
    ASSERT_FALSE(folder.isEmpty());
    QDir(folder).mkpath("sfx");
    ASSERT_TRUE(writeTestWav(folder + "/sfx/beep.wav", 48000, 2, 24000,
                             [](int i) { return int16_t(8000 * std::sin(2 * M_PI * 880 * i / 48000.0)); }));
    UserDefaults defaults(dir.filePath("defaults.json"));
    hideOverlays(defaults, true);

    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, true);
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1000, 700)));
    ViewerView &view = *window.view();
    AudioMixSettings sound = view.viewModel().audioSettings();
    AudioSegment beep;
    beep.id = QUuid::createUuid();
    beep.relativePath = "sfx/beep.wav";
    beep.startOffset = 1.0;
    beep.volume = 1.0;
    sound.sfxSegments = {beep};
    view.viewModel().audioMix().apply(sound);
    OneAnswerPanel panel;
    ManualScheduler scheduler;
    ViewerExportHost::Options options;
    options.reveal = [](const QString &) {};
    auto *host = replaceHost(view, defaults, panel, scheduler, options);

    struct Case {
        const char *file;
        bool include;
        int channels;
    };
    for (const Case c : {Case{"with.mp4", true, 2}, Case{"without.mp4", false, 0}}) {
        SCOPED_TRACE(c.file);
        panel.answer = dir.filePath(c.file);
        view.runCommand(ViewerControlBar::Command::exportEvent);
        ASSERT_NE(host->dialog(), nullptr);
        QCheckBox *include = host->dialog()->switchNamed("Include music and voice-overs");
        EXPECT_TRUE(include->isEnabled());
        EXPECT_TRUE(include->isChecked()) << "on whenever the event has sound";
        EXPECT_FALSE(
            host->dialog()->isRowShown("Add music, a voice-over or a sound effect in the audio panel first"));
        if (!c.include)
            include->click();
        host->dialog()->exportButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !host->flow().isExporting; }));
        EXPECT_EQ(host->errorAlert(), nullptr) << host->flow().exportError.value_or("").toStdString();
        ASSERT_NE(host->finishedSheet(), nullptr);
        host->finishedSheet()->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
        auto reader = MediaReader::open(dir.filePath(c.file), MediaReader::Mode::Packets);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->hasAudio() ? reader->audioParameters()->ch_layout.nb_channels : 0, c.channels);
        if (reader->hasAudio()) {
            EXPECT_EQ(reader->audioParameters()->codec_id, AV_CODEC_ID_AAC);
            EXPECT_EQ(reader->audioParameters()->sample_rate, 48000);
            // Both tracks end together (the video may begin a little after time 0).
            auto end = [](const AVStream *s) {
                return double((s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time) + s->duration) *
                       av_q2d(s->time_base);
            };
            EXPECT_NEAR(end(reader->audioStream()), end(reader->videoStream()), 0.002);
        }
    }
}

// When neither a file manager nor a program for folders can show the exported file, "Show in
// Files" of the notice says so, and where the file is, in an alert over the viewer window.
TEST(ViewerExportHost, ShowInFilesSaysSoWhenNothingCanShowTheFile)
{
    QTemporaryDir dir;
    const QString folder = writeShortEvent(dir, 1, 2, 10, {"front"});
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    hideOverlays(defaults, true);

    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, true);
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1000, 700)));
    ViewerView &view = *window.view();
    OneAnswerPanel panel;
    ManualScheduler scheduler;
    QStringList asked, opened;
    ViewerExportHost::Options options;
    options.fileManager.showItem = [&asked](const QString &path) {
        asked << path; // read once the alert is up
        return false;  // no file manager on the bus
    };
    options.fileManager.openFolder = [&opened](const QString &folder) {
        opened << folder;
        return false; // and no program for folders
    };
    auto *host = replaceHost(view, defaults, panel, scheduler, options);

    const QString out = dir.filePath("out.mp4");
    panel.answer = out;
    view.runCommand(ViewerControlBar::Command::exportEvent);
    ASSERT_NE(host->dialog(), nullptr);
    host->dialog()->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !host->flow().isExporting; }));
    ASSERT_NE(host->finishedSheet(), nullptr) << host->flow().exportError.value_or("").toStdString();
    host->finishedSheet()->findChild<QPushButton *>("showInFiles")->click();
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QMessageBox *box : window.findChildren<QMessageBox *>())
            if (box->isVisible() && box->text() == "Cannot Show in Files")
                alert = box;
        return alert != nullptr;
    }));
    EXPECT_EQ(host->finishedSheet(), nullptr);
    EXPECT_EQ(asked, QStringList{out});
    EXPECT_EQ(opened, QStringList{QFileInfo(out).absolutePath()});
    EXPECT_TRUE(alert->informativeText().endsWith("\n" + out)) << alert->informativeText().toStdString();
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    alert->button(QMessageBox::Ok)->click();
}

// The progress sheet's bar moves with the work in every phase: through the map snapshots (the
// status counting them), through the encoding, then to the whole; never backwards.
TEST(ViewerExportHost, TheProgressBarMovesThroughTheMapAndTheEncoding)
{
    QTemporaryDir dir;
    const QString folder = writeShortEvent(dir, 2, 3, 10, {"front"});
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    hideOverlays(defaults);

    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, true);
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1000, 700)));
    ViewerView &view = *window.view();
    // The picture comes before the telemetry; the dialog offers the map once positions are in.
    ASSERT_TRUE(waitUntil([&] { return view.viewModel().isTelemetryComplete(); }));
    OneAnswerPanel panel;
    ManualScheduler scheduler;
    ViewerExportHost::Options options;
    options.reveal = [](const QString &) {};
    auto *host = replaceHost(view, defaults, panel, scheduler, options);

    panel.answer = dir.filePath("map.mp4");
    view.runCommand(ViewerControlBar::Command::exportEvent);
    ASSERT_NE(host->dialog(), nullptr);
    ExportDialogView &dialog = *host->dialog();
    QCheckBox *map = dialog.switchNamed("Map overlay");
    ASSERT_TRUE(map->isEnabled()) << "the generated drive has positions";
    if (!map->isChecked())
        map->click();
    ASSERT_TRUE(dialog.isRowShown("Refresh:"));
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->text() == "0.1s")
            button->click();
    ASSERT_EQ(dialog.state().mapRefreshInterval, 0.1);

    // What the sheet shows at every change of the export.
    struct Shown {
        QString status;
        int permille;
    };
    std::vector<Shown> shown;
    QObject::connect(&host->flow(), &ViewerExportFlow::changed, host, [&] {
        if (ExportProgressSheet *sheet = host->progressSheet())
            shown.push_back({sheet->statusText(), sheet->progressPermille()});
    });
    dialog.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !host->flow().isExporting; }));
    EXPECT_EQ(host->errorAlert(), nullptr) << host->flow().exportError.value_or("").toStdString();
    ASSERT_FALSE(shown.empty());
    for (size_t k = 1; k < shown.size(); ++k)
        EXPECT_GE(shown[k].permille, shown[k - 1].permille) << shown[k].status.toStdString();
    EXPECT_EQ(shown.back().permille, 1000) << shown.back().status.toStdString();
    // The bar's values while the status names each phase.
    const auto during = [&](const char *prefix) {
        std::vector<int> values;
        for (const Shown &s : shown)
            if (s.status.startsWith(QLatin1String(prefix)))
                values.push_back(s.permille);
        return values;
    };
    const std::vector<int> mapping = during("Rendering map");
    ASSERT_FALSE(mapping.empty());
    EXPECT_GT(mapping.back() - mapping.front(), 50) << "the map phase moves the bar";
    std::vector<int> encoding = during("Encoding");
    ASSERT_FALSE(encoding.empty());
    EXPECT_GT(encoding.front(), mapping.back() - 1);
    EXPECT_GT(encoding.back() - encoding.front(), 100) << "the encoding moves the bar";
    encoding.erase(std::unique(encoding.begin(), encoding.end()), encoding.end());
    EXPECT_GE(encoding.size(), 10u) << "picture by picture, not clip by clip";
    ASSERT_NE(host->finishedSheet(), nullptr);
    host->finishedSheet()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
}

// The save panel opens in the folder of the last export; without one (or when it is gone) in
// the user's videos folder or home, never in the folder the program was started from.
TEST(ExportSavePanelFolder, OpensInTheLastFolderOrTheUsersOwnNeverTheWorkingFolder)
{
    QTemporaryDir started, last;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    QWidget parent;
    FileDialogExportSavePanel panel(&parent);
    auto shownFolder = [&](const QString &startFolder) {
        QString shown;
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                shown = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        EXPECT_FALSE(
            panel.chooseFile({QStringLiteral("Export Video"), QStringLiteral("a.mp4"), startFolder}));
        return shown;
    };
    EXPECT_EQ(shownFolder(last.path()), QDir(last.path()).absolutePath());
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    for (const QString &start : {QString(), last.filePath(QStringLiteral("gone"))}) {
        const QString shown = shownFolder(start);
        EXPECT_NE(shown, QDir(started.path()).absolutePath());
        EXPECT_TRUE(shown == QDir(videos).absolutePath() || shown == QDir::homePath()) << shown.toStdString();
    }
    QDir::setCurrent(before);
}

} // namespace viewer_export_host_test
