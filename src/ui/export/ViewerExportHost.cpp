/*
 * Draws a ViewerExportFlow's state as widgets and feeds the user's answers back to it. The
 * constructor wires the flow to the view's model, the save panel, the scheduler and the file
 * manager, and opens the export dialog when the view requests the "export" sheet. sync runs on
 * each changed() and, for the dialog, progress sheet, error alert and finished notice, creates the
 * widget when its flag is set and its pointer is null, or closes it and nulls the pointer when the
 * flag is cleared. Each pointer is therefore non-null exactly while its widget is meant to show.
 */
#include "ui/export/ViewerExportHost.h"

#include "model/ClipCustomNameStore.h"
#include "platform/UserDefaults.h"
#include "ui/common/SheetFit.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ExportFinishedNotice.h"
#include "ui/export/ExportProgressSheet.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/export/ViewerExportFlow.h"
#include "ui/viewer/ViewerView.h"
#include "platform/Scheduler.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/export/ViewerExport.h"

#include <QFileInfo>
#include <QMessageBox>

ViewerExportHost::ViewerExportHost(ViewerView &view, UserDefaults &defaults, Options options)
    : QObject(&view), m_view(view), m_defaults(defaults)
{
    // A panel given in the options is used as given; otherwise the host makes a file dialog panel
    // over the viewer's window and owns it.
    ExportSavePanel *panel = options.savePanel;
    if (!panel) {
        m_ownPanel = std::make_unique<FileDialogExportSavePanel>(view.window());
        panel = m_ownPanel.get();
    }
    Scheduler &scheduler = options.scheduler ? *options.scheduler : Scheduler::qt();
    ViewerViewModel *model = &view.viewModel();
    ViewerExportFlow::Dependencies deps{
        defaults,
        *panel,
        scheduler,
        [model](const QString &path, const ExportConfiguration &config, ExportRunQueue::Handlers handlers) {
            return model->exportVideoWithOverlays(path, config, std::move(handlers));
        },
        [model](uint64_t number) { model->cancelExport(number); },
        options.reveal ? options.reveal
                       : ViewerExportFlow::Reveal([window = QPointer<QWidget>(view.window()),
                                                   fileManager = options.fileManager](const QString &path) {
                             exportfinishednotice::showInFiles(window, path, fileManager);
                         })};
    // The event name comes from the options' function when one is given, otherwise from the model
    // folder's last path component.
    const QString name = options.eventName ? options.eventName() : QFileInfo(model->folderURL()).fileName();
    m_flow = std::make_unique<ViewerExportFlow>(std::move(deps), name);
    m_flow->setObjectName(QStringLiteral("exportFlow"));
    connect(m_flow.get(), &ViewerExportFlow::changed, this, &ViewerExportHost::sync);
    // The name may change while the viewer is open (a rename): it is taken again for each export.
    connect(&view, &ViewerView::sheetRequested, this, [this, get = options.eventName](const QString &sheet) {
        if (sheet != QLatin1String("export"))
            return;
        if (get)
            m_flow->setEventName(get());
        m_flow->requestExportDialog();
    });
}

ViewerExportHost::~ViewerExportHost()
{
    // Deletes only the widgets still showing; each closed one has had its pointer nulled.
    delete m_dialog;
    delete m_progress;
    delete m_alert;
    delete m_finished;
}

ExportDialogView *ViewerExportHost::dialog() const
{
    return m_dialog;
}

ExportProgressSheet *ViewerExportHost::progressSheet() const
{
    return m_progress;
}

QMessageBox *ViewerExportHost::errorAlert() const
{
    return m_alert;
}

QMessageBox *ViewerExportHost::finishedSheet() const
{
    return m_finished;
}

void ViewerExportHost::openDialog()
{
    ViewerViewModel &model = m_view.viewModel();
    ExportDialogState state = ExportDialogState::open(exportDialogInputs(model, m_defaults), m_defaults);
    ExportRangeTimelineView::Thumbnails thumbnails{
        [&model](const EditSegment &s) { return model.cachedThumbnail(s); },
        [&model](const EditSegment &s) { model.requestThumbnail(s); }};
    auto *dialog = new ExportDialogView(std::move(state), m_defaults, thumbnails, m_view.window());
    // The host, not Qt, decides when the dialog is deleted: sync does it with deleteLater.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &ExportDialogView::cancelRequested, m_flow.get(), &ViewerExportFlow::cancelExportDialog);
    // The chosen cameras are saved to the model each time they change.
    connect(dialog, &ExportDialogView::chosenCamerasChanged, &model,
            [&model](const QStringList &labels) { model.saveExportCameras(labels); });
    connect(dialog, &ExportDialogView::exportRequested, m_flow.get(),
            [this](const ExportConfiguration &config) { m_flow->startExport(config); });
    // The dialog is the context, so both connections end when it is destroyed.
    connect(&model, &ViewerViewModel::telemetryChanged, dialog,
            [dialog, &model] { dialog->setTelemetry(model.telemetryTrack()); });
    // A thumbnail that arrives repaints the strip, which then finds it cached.
    connect(&model.thumbnails(), &SegmentThumbnails::thumbnailReady, dialog,
            [dialog]() { dialog->rangeTimeline()->update(); });
    m_dialog = dialog;
    // The dialog is fitted to the room in the window before it opens.
    dialog->fitInto(sheetfit::room(m_view.window()));
    dialog->open();
}

void ViewerExportHost::sync()
{
    const ViewerExportFlow &f = *m_flow;
    // The view's flag follows the flow's flag.
    m_view.showExportDialog = f.showExportDialog;

    if (f.showExportDialog && !m_dialog)
        openDialog();
    else if (!f.showExportDialog && m_dialog) {
        // The pointer is nulled first, and deletion is deferred because sync can run from the
        // dialog's own exportRequested signal through startExport.
        ExportDialogView *dialog = m_dialog;
        m_dialog = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }

    if (f.isExporting) {
        if (!m_progress) {
            m_progress = new ExportProgressSheet(m_view.window());
            m_progress->setWindowModality(Qt::WindowModal);
            connect(m_progress, &ExportProgressSheet::cancelRequested, m_flow.get(),
                    &ViewerExportFlow::cancelExport);
            // open() returns at once; the export runs while the sheet shows.
            m_progress->open();
        }
        // Each change, progress or status, updates the sheet it reaches.
        m_progress->setProgress(f.exportProgress, f.exportStatus);
    } else if (m_progress) {
        ExportProgressSheet *sheet = m_progress;
        m_progress = nullptr;
        // hide rather than close, because the sheet refuses close events.
        sheet->hide();
        sheet->deleteLater();
    }

    if (f.showExportError && !m_alert) {
        auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export Error"),
                                      f.exportError.value_or(QString()), QMessageBox::Ok, m_view.window());
        alert->setTextFormat(Qt::PlainText);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // However the alert closes, "OK" is what it means.
        connect(alert, &QMessageBox::finished, m_flow.get(), &ViewerExportFlow::dismissExportError);
        m_alert = alert;
        alert->open();
    } else if (!f.showExportError && m_alert) {
        QMessageBox *alert = m_alert;
        m_alert = nullptr;
        // done closes the alert, and WA_DeleteOnClose then deletes it.
        alert->done(QMessageBox::Ok);
    }

    if (f.showExportReport && !m_finished) {
        // "OK", Escape or a closed window only dismiss the notice; "Show in Files" asks the file
        // manager (on a worker).
        m_finished = exportfinishednotice::open(m_view.window(), f.exportedFile.value_or(QString()),
                                                f.exportReport.value_or(QString()), m_flow.get(),
                                                [flow = m_flow.get()](bool showInFiles) {
                                                    // When sync closes the notice itself, the flag is
                                                    // already clear, so the callback does not dismiss a
                                                    // second time.
                                                    if (!flow->showExportReport)
                                                        return;
                                                    if (showInFiles)
                                                        flow->showExportedFileInFiles();
                                                    else
                                                        flow->dismissExportReport();
                                                });
    } else if (!f.showExportReport && m_finished) {
        QMessageBox *sheet = m_finished;
        m_finished = nullptr;
        // done closes the notice, which deletes itself once closed.
        sheet->done(QMessageBox::Ok);
    }
}

ViewerExportHost *installExportHost(ViewerView &view, UserDefaults &defaults, EventSidecarStore &sidecar)
{
    ViewerExportHost::Options options;
    // The folder as it is named when the export is asked for: a folder renamed to match the
    // event carries the event's records, and its name, with it. (The host is the view's child.)
    ViewerViewModel *model = &view.viewModel();
    // The event's custom name from the store wins; without one, or if it is empty, the folder's
    // last path component is used.
    options.eventName = [&defaults, &sidecar, model]() {
        const QString folder = model->folderURL();
        const std::optional<QString> custom = ClipCustomNameStore(defaults, sidecar).customName(folder);
        return custom && !custom->isEmpty() ? *custom : QFileInfo(folder).fileName();
    };
    // The host is the view's child, so the view owns the returned pointer.
    return new ViewerExportHost(view, defaults, options);
}
