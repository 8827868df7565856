/*
 * Runs an export from the sheet's request to its outcome, as plain state that ViewerExportHost
 * draws after each changed(). startExport closes the sheet, asks the save panel for a file,
 * remembers its folder, resets the run's state and calls runExport. runExport starts the export
 * through the injected start function, with handlers tied to a generation number so that only the
 * latest export's progress, report and outcome land. The outcome either opens the finished notice
 * (finishExport) or sets the error alert, staying quiet after a cancel (failExport).
 */
#include "ui/export/ViewerExportFlow.h"

#include "platform/UserDefaults.h"
#include "ui/export/ExportFinishedNotice.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/viewer/EventFolderRename.h"
#include "platform/Scheduler.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace
{
const QString kLastExportFolderPath = QStringLiteral("LastExportFolderPath");
}

ViewerExportFlow::ViewerExportFlow(Dependencies dependencies, QString eventName, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_eventName(std::move(eventName))
{
}

QString ViewerExportFlow::proposedFileName(const QString &eventName)
{
    // A "/" would make the save panel read the name as a folder: the name the folder rename
    // would give is the one proposed.
    return eventfolderrename::sanitisedName(eventName) + QStringLiteral("_export.mp4");
}

QString ViewerExportFlow::percentText(double progress)
{
    // !(progress > 0) also catches NaN. The 1e6 cap keeps the qint64 cast in range: 0.4567 gives
    // 45.67, cut to "45%", and infinity gives "100000000%".
    if (!(progress > 0))
        return QString();
    const double whole = std::trunc(std::min(progress, 1e6) * 100.0);
    return QString::number(qint64(whole)) + QLatin1Char('%');
}

void ViewerExportFlow::requestExportDialog()
{
    showExportDialog = true;
    emit changed();
}

void ViewerExportFlow::cancelExportDialog()
{
    showExportDialog = false;
    emit changed();
}

void ViewerExportFlow::startExport(const ExportConfiguration &config)
{
    showExportDialog = false;
    emit changed();

    ExportSavePanelRequest request;
    request.title = QStringLiteral("Export Video");
    request.proposedName = proposedFileName(m_eventName);
    // The folder of the last export, if one was saved, is where the panel starts.
    if (const auto folder = m_deps.defaults.string(kLastExportFolderPath))
        request.startFolder = *folder;
    // The panel runs modally, and its event loop can delete this flow; self is null afterwards if
    // it did.
    QPointer<ViewerExportFlow> self(this);
    const std::optional<QString> chosen = m_deps.savePanel.chooseFile(request);
    if (!self || !chosen || chosen->isEmpty())
        return;
    const QString path = QFileInfo(*chosen).absoluteFilePath();
    // The chosen file's folder is saved for the next export's panel.
    m_deps.defaults.setString(kLastExportFolderPath, QFileInfo(path).absolutePath());

    // A new run starts with no error, report or file left over from the last one, so none of them
    // can show during it.
    isExporting = true;
    exportProgress = 0;
    exportStatus = QStringLiteral("Preparing…");
    exportError.reset();
    exportReport.reset();
    exportedFile.reset();
    showExportReport = false;
    emit changed();
    runExport(path, config);
}

void ViewerExportFlow::runExport(const QString &path, const ExportConfiguration &config)
{
    // Each run gets a new number; handlers holding an older number drop what they are given.
    const uint64_t generation = ++m_generation;
    QPointer<ViewerExportFlow> self(this);
    ExportRunQueue::Handlers handlers;
    // Each handler belongs to this export: a later export's numbers never reach them.
    handlers.progress = [self, generation](double p) {
        if (self && self->m_generation == generation)
            self->setExportProgress(p);
    };
    handlers.status = [self, generation](const QString &s) {
        if (self && self->m_generation == generation)
            self->setExportStatus(s);
    };
    handlers.report = [self, generation](const QString &text) {
        if (self && self->m_generation == generation)
            self->setExportReport(text);
    };
    // An export cancelled and overtaken by a newer one ends quietly: its outcome must not close
    // the newer export's sheet or clear its task.
    handlers.finished = [self, generation, path](const std::optional<ExportError> &error) {
        if (!self || self->m_generation != generation)
            return;
        if (!error)
            self->finishExport(path);
        else
            self->failExport(*error, path);
    };
    // The number returned by start is what cancelExport hands to cancel.
    exportTask = m_deps.start(path, config, std::move(handlers));
}

void ViewerExportFlow::setExportProgress(double value)
{
    exportProgress = value;
    emit changed();
}

void ViewerExportFlow::setExportStatus(const QString &text)
{
    exportStatus = text;
    emit changed();
}

void ViewerExportFlow::setExportReport(const QString &text)
{
    // No changed() here: the report only shows once finishExport opens the notice.
    exportReport = text;
}

void ViewerExportFlow::finishExport(const QString &path)
{
    exportTask.reset();
    isExporting = false;
    exportedFile = path;
    showExportReport = true;
    emit changed();
}

QString ViewerExportFlow::finishedNoticeText(const QString &path, const QString &report)
{
    return exportfinishednotice::text(path, report);
}

void ViewerExportFlow::showExportedFileInFiles()
{
    // Copied first, because dismissExportReport clears exportedFile.
    const std::optional<QString> path = exportedFile;
    dismissExportReport();
    if (path)
        revealExportedFile(*path);
}

void ViewerExportFlow::failExport(const ExportError &error, const QString &path)
{
    Q_UNUSED(path); // the export never leaves a partial file; an earlier file there stays
    exportTask.reset();
    isExporting = false;
    exportReport.reset(); // only a finished file has a report
    // A cancelled export ends without an alert; the sheet has already closed.
    if (!error.isCancelled()) {
        exportError = error.localizedDescription();
        showExportError = true;
    }
    emit changed();
}

void ViewerExportFlow::revealExportedFile(const QString &path)
{
    if (m_deps.reveal)
        m_deps.reveal(path);
}

void ViewerExportFlow::cancelExport()
{
    // exportTask stays set until the export's finished handler clears it in failExport or
    // finishExport.
    if (exportTask && m_deps.cancel)
        m_deps.cancel(*exportTask);
    // Clearing the flag closes the progress sheet at once, before the export has wound down.
    isExporting = false;
    emit changed();
}

void ViewerExportFlow::dismissExportReport()
{
    exportReport.reset();
    exportedFile.reset();
    showExportReport = false;
    emit changed();
}

void ViewerExportFlow::dismissExportError()
{
    exportError.reset();
    showExportError = false;
    emit changed();
}
