// The viewer's export flow with a scripted save panel, a fake export and virtual time.
#include "ui/export/ViewerExportFlow.h"
#include "ui/export/ExportSavePanel.h"

#include "platform/UserDefaults.h"
#include "platform/Scheduler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace viewer_export_flow_test
{

namespace
{
// Every request is recorded. Answers are taken front first, and an empty queue answers
// std::nullopt, the same as a cancelled panel.
struct ScriptedSavePanel : ExportSavePanel {
    std::optional<QString> chooseFile(const ExportSavePanelRequest &request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        // Takes the front answer and removes it, so queued answers are used in order.
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<std::optional<QString>> answers;
    std::vector<ExportSavePanelRequest> requests;
};

// Records each started and cancelled export. Numbers start at 7, so the first export is task 7 and
// the next is 8.
struct FakeExports {
    struct Started {
        uint64_t number;
        QString path;
        ExportConfiguration config;
        // The handlers are kept so the test can later play the export's status, progress, report
        // and finished calls by hand.
        ExportRunQueue::Handlers handlers;
    };
    std::vector<Started> started;
    std::vector<uint64_t> cancelled;
    uint64_t next = 7;
};

// Members are built in declaration order. The directory exists before `defaults` uses its path,
// and `flow` comes last because it refers to all the members above it.
struct Bed {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    ScriptedSavePanel panel;
    ManualScheduler scheduler;
    FakeExports exports;
    QStringList revealed;
    // The start function records the export and returns its number. Cancel and reveal only record.
    // The event name passed last becomes the proposed file name's stem.
    ViewerExportFlow flow{
        ViewerExportFlow::Dependencies{
            defaults, panel, scheduler,
            [this](const QString &path, const ExportConfiguration &config,
                   ExportRunQueue::Handlers handlers) {
                exports.started.push_back({exports.next, path, config, std::move(handlers)});
                // Returns the current number, then advances it for the next start.
                return exports.next++;
            },
            [this](uint64_t n) { exports.cancelled.push_back(n); },
            [this](const QString &path) { revealed << path; }},
        QStringLiteral("2024-03-09_14-05-12")};
};
} // namespace

TEST(ViewerExportFlow, SavePanelStartAndTheRememberedFolder)
{
    Bed bed;
    ViewerExportFlow &f = bed.flow;
    EXPECT_EQ(f.exportStatus, "Preparing…");

    // The panel cancelled: the sheet stays closed and nothing happens.
    f.requestExportDialog();
    // requestExportDialog only raises the sheet flag. startExport closes it whatever the panel
    // answers.
    EXPECT_TRUE(f.showExportDialog);
    bed.panel.answers = {std::nullopt};
    f.startExport(ExportConfiguration());
    EXPECT_FALSE(f.showExportDialog);
    EXPECT_FALSE(f.isExporting);
    EXPECT_TRUE(bed.exports.started.empty());
    // A cancelled panel remembers no folder.
    EXPECT_FALSE(bed.defaults.string("LastExportFolderPath").has_value());
    ASSERT_EQ(bed.panel.requests.size(), 1u);
    EXPECT_EQ(bed.panel.requests[0].title, "Export Video");
    EXPECT_EQ(bed.panel.requests[0].proposedName, "2024-03-09_14-05-12_export.mp4");
    // With no remembered folder, the request carries an empty start folder.
    EXPECT_TRUE(bed.panel.requests[0].startFolder.isEmpty());

    // Confirmed: the folder is remembered, the sheet shows a fresh start, the export runs.
    const QString out = bed.dir.filePath("exports/one.mp4");
    bed.panel.answers = {out};
    ExportConfiguration config;
    config.burnHUD = true;
    // State left from an earlier export, which startExport must reset.
    f.exportProgress = 0.8; // left from an earlier export
    f.exportStatus = "Saving video file…";
    f.exportError = "old";
    f.startExport(config);
    // The chosen file's parent folder is stored under "LastExportFolderPath".
    EXPECT_EQ(bed.defaults.string("LastExportFolderPath"), bed.dir.filePath("exports"));
    EXPECT_TRUE(f.isExporting);
    EXPECT_EQ(f.exportProgress, 0);
    EXPECT_EQ(f.exportStatus, "Preparing…");
    EXPECT_FALSE(f.exportError.has_value());
    ASSERT_EQ(bed.exports.started.size(), 1u);
    EXPECT_EQ(bed.exports.started[0].path, out);
    EXPECT_TRUE(bed.exports.started[0].config.burnHUD);
    // The task is the number the start function returned.
    EXPECT_EQ(f.exportTask, std::optional<uint64_t>(7));

    // The next panel opens in that folder.
    f.requestExportDialog();
    // The answer queue is empty, so this panel cancels. Only its request's start folder matters
    // here.
    f.startExport(config);
    EXPECT_EQ(bed.panel.requests.back().startFolder, bed.dir.filePath("exports"));
}

TEST(ViewerExportFlow, OutcomesProgressTheNoticeAndShowInFiles)
{
    Bed bed;
    ViewerExportFlow &f = bed.flow;
    const QString out = bed.dir.filePath("a.mp4");
    bed.panel.answers = {out};
    f.startExport(ExportConfiguration());
    ExportRunQueue::Handlers &h = bed.exports.started[0].handlers;
    h.status("Encoding video…");
    h.progress(0.999);
    EXPECT_EQ(f.exportStatus, "Encoding video…");
    // percentText truncates rather than rounds, so 0.999 shows "99%".
    EXPECT_EQ(ViewerExportFlow::percentText(f.exportProgress), "99%");

    // finished with no error is a success.
    h.finished(std::nullopt);
    EXPECT_FALSE(f.isExporting);
    EXPECT_FALSE(f.exportTask.has_value());
    EXPECT_EQ(f.exportProgress, 0.999) << "kept until the next export starts";
    // The notice says where the file is; the file manager opens only when asked.
    EXPECT_TRUE(f.showExportReport);
    EXPECT_EQ(f.exportedFile, std::optional<QString>(out));
    EXPECT_EQ(ViewerExportFlow::finishedNoticeText(out, QString()), "The video was saved to\n" + out);
    // Advancing virtual time by a second must not open the file manager by itself.
    bed.scheduler.advance(1);
    EXPECT_TRUE(bed.revealed.isEmpty());
    // Asking reveals the file once and clears the notice together with its path.
    f.showExportedFileInFiles();
    EXPECT_EQ(bed.revealed, QStringList{out});
    EXPECT_FALSE(f.showExportReport);
    EXPECT_FALSE(f.exportedFile.has_value());

    // A failure shows its message; OK clears it.
    bed.panel.answers = {out};
    f.startExport(ExportConfiguration());
    // The failure's message becomes exportError and raises the alert.
    bed.exports.started[1].handlers.finished(ExportError::exportFailed("Writer failed before slice 3"));
    EXPECT_FALSE(f.isExporting);
    EXPECT_TRUE(f.showExportError);
    EXPECT_EQ(f.exportError, std::optional<QString>("Writer failed before slice 3"));
    f.dismissExportError();
    EXPECT_FALSE(f.showExportError);
    EXPECT_FALSE(f.exportError.has_value());
    bed.scheduler.advance(1);
    EXPECT_FALSE(f.showExportReport) << "a failure has its alert, not the notice";
    EXPECT_EQ(bed.revealed.size(), 1) << "nothing revealed after a failure";

    // Zero, negative and NaN progress show no text. Any value just above zero shows "0%", and 1
    // shows "100%".
    const std::vector<std::pair<double, QString>> percents = {
        {0, ""}, {-0.5, ""}, {std::nan(""), ""}, {0.001, "0%"}, {0.5, "50%"}, {0.999, "99%"}, {1, "100%"}};
    for (const auto &[p, text] : percents)
        EXPECT_EQ(ViewerExportFlow::percentText(p), text) << p;
}

// Cancel closes the sheet at once; the cancelled export's late outcome is quiet and, when a new
// export has started meanwhile, leaves that one alone.
TEST(ViewerExportFlow, CancelIsQuietAndALateOutcomeNeverTouchesTheNextExport)
{
    Bed bed;
    ViewerExportFlow &f = bed.flow;
    bed.panel.answers = {bed.dir.filePath("a.mp4"), bed.dir.filePath("b.mp4")};
    f.startExport(ExportConfiguration());
    // Cancel calls the cancel function with task 7 and drops the sheet at once. The task number
    // stays until the export reports its end.
    f.cancelExport();
    EXPECT_EQ(bed.exports.cancelled, std::vector<uint64_t>{7});
    EXPECT_FALSE(f.isExporting);
    EXPECT_EQ(f.exportTask, std::optional<uint64_t>(7)) << "kept until the export has ended";

    // Second export, task 8, started while task 7 has not yet ended.
    f.startExport(ExportConfiguration());
    ASSERT_EQ(bed.exports.started.size(), 2u);
    EXPECT_TRUE(f.isExporting);
    // The first export ends now, cancelled; and a stale progress line arrives.
    bed.exports.started[0].handlers.progress(0.7);
    bed.exports.started[0].handlers.finished(ExportError::cancelled());
    EXPECT_TRUE(f.isExporting) << "the second export's sheet stays";
    EXPECT_EQ(f.exportTask, std::optional<uint64_t>(8));
    EXPECT_EQ(f.exportProgress, 0);
    EXPECT_FALSE(f.showExportError);

    // A cancel ends the export with no alert, and time passing reveals nothing.
    bed.exports.started[1].handlers.finished(ExportError::cancelled());
    EXPECT_FALSE(f.isExporting);
    EXPECT_FALSE(f.showExportError) << "a cancel shows no alert";
    bed.scheduler.advance(1);
    EXPECT_TRUE(bed.revealed.isEmpty());
}

// A finished export opens the notice with its report (clips that could not be read, …); a report
// never outlives its export, and a cancelled export shows no notice.
TEST(ViewerExportFlow, FinishedExportShowsItsReport)
{
    Bed bed;
    ViewerExportFlow &f = bed.flow;
    bed.panel.answers = {bed.dir.filePath("a.mp4"), bed.dir.filePath("b.mp4"), bed.dir.filePath("c.mp4")};
    f.startExport(ExportConfiguration());
    ExportRunQueue::Handlers &h = bed.exports.started[0].handlers;
    // The start hands the export a report callback as well.
    ASSERT_TRUE(h.report);
    // A report that arrives while running is held. The notice opens only at finished.
    h.report("1 of 2 clips could not be read: x.mp4");
    EXPECT_FALSE(f.showExportReport) << "shown once the export has finished";
    h.finished(std::nullopt);
    EXPECT_FALSE(f.isExporting);
    EXPECT_TRUE(f.showExportReport);
    EXPECT_EQ(f.exportReport, std::optional<QString>("1 of 2 clips could not be read: x.mp4"));
    // The notice text appends the report after a blank line, below the saved path.
    EXPECT_EQ(ViewerExportFlow::finishedNoticeText(bed.dir.filePath("a.mp4"), *f.exportReport),
              "The video was saved to\n" + bed.dir.filePath("a.mp4") +
                  "\n\n1 of 2 clips could not be read: x.mp4");
    bed.scheduler.advance(0.3);
    EXPECT_TRUE(bed.revealed.isEmpty());
    // Dismissing clears the report and reveals nothing.
    f.dismissExportReport();
    EXPECT_FALSE(f.showExportReport);
    EXPECT_FALSE(f.exportReport.has_value());
    EXPECT_TRUE(bed.revealed.isEmpty()) << "OK only closes the notice";

    // A clean export shows the notice without a report.
    f.startExport(ExportConfiguration());
    // A successful export with no report still shows the notice, with an empty report.
    bed.exports.started[1].handlers.finished(std::nullopt);
    EXPECT_TRUE(f.showExportReport);
    EXPECT_FALSE(f.exportReport.has_value());
    f.dismissExportReport();

    // A cancelled one neither.
    f.startExport(ExportConfiguration());
    // A report from an export that then ends cancelled never opens the notice.
    bed.exports.started[2].handlers.report("stale");
    bed.exports.started[2].handlers.finished(ExportError::cancelled());
    EXPECT_FALSE(f.showExportReport);
}

} // namespace viewer_export_flow_test
