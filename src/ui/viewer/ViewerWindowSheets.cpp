// The sheets and the export alert that ViewerWindow presents over its viewer.
#include "model/EditSegment.h"
#include "ui/common/SheetFit.h"
#include "ui/viewer/AnglePickerSheet.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/AnglePickerViewModel.h"
#include "viewer/ViewerViewModel.h"

#include <QDialog>
#include <QMessageBox>

AnglePickerSheet *ViewerWindow::anglePickerSheet() const
{
    return m_anglePicker;
}

void ViewerWindow::presentSheet(const QString &name)
{
    if (!m_view || m_sheet)
        return;
    if (name == QLatin1String("anglePicker")) {
        presentAnglePicker();
        return;
    }
    const bool exporting = name == QLatin1String("export");
    const auto &factory = exporting ? exportSheetFactory : trashClipsSheetFactory;
    QDialog *dialog = factory ? factory(*this) : nullptr;
    // Resets the view flag that asked for this sheet, so the view can ask again. It runs both when
    // no dialog could be made and when the dialog finishes.
    auto clearFlag = [this, exporting] {
        if (!m_view)
            return;
        (exporting ? m_view->showExportDialog : m_view->showTrashClipsDialog) = false;
    };
    if (!dialog) {
        clearFlag();
        return;
    }
    m_sheet = dialog;
    // Re-parenting with Qt::Dialog keeps the dialog a separate window owned by this one, and
    // window modality blocks only this viewer.
    dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, clearFlag);
    sheetfit::fit(dialog, this);
    dialog->open();
}

void ViewerWindow::presentAnglePicker()
{
    ViewerViewModel &vm = m_view->viewModel();
    const auto &env = vm.environment();
    // A new picker model for each presentation, on the viewer's cameras at the moment of the
    // footage the viewer shows at its playhead: the picker plays the footage, not the edit, so
    // the playhead's timeline time is mapped through the edit (a replay's own moment included).
    const MediaTime playhead = vm.currentTime();
    // A non-numeric playhead counts as 0 seconds. The source time is kept on a 600 timescale, so
    // 2.5 s becomes 1500/600.
    const MediaTime shown =
        MediaTime::fromSeconds(EditSegment::sourceSeconds(playhead.isNumeric() ? playhead.seconds() : 0,
                                                          vm.editSegments(), vm.sourceDuration()),
                               600);
    // Gives the picker a fresh model each time, built from the viewer's cameras, durations, active
    // camera and frame rate, and started at the mapped source time.
    auto model = std::make_unique<AnglePickerViewModel>(
        vm.cameraSources(), vm.minuteDurations(), vm.activeCameraLabel(), shown, vm.cachedFrameRate(),
        env.playerFactory, env.frameIndexBuilder, env.pools.general());
    auto *sheet = new AnglePickerSheet(std::move(model), vm.cachedFrameRate(), this);
    m_anglePicker = sheet;
    m_sheet = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheetfit::fit(sheet, this);
    sheet->onAddToSequence = [this, sheet](const QString &camera, const MediaTime &from, const MediaTime &to,
                                           float speed) {
        if (m_view)
            m_view->viewModel().insertReplaySegment(camera, from, to, speed);
        // The sheet closes right after the replay segment is inserted, so its finished handler
        // clears showAnglePicker.
        sheet->close(); // in the same step
    };
    sheet->onDismiss = [sheet] { sheet->close(); };
    // When the sheet finishes, the viewer's flag is cleared and the keys go back to the viewer.
    connect(sheet, &QDialog::finished, this, [this] {
        if (m_view) {
            m_view->showAnglePicker = false;
            m_view->setFocus(Qt::OtherFocusReason);
        }
    });
    sheet->open();
}

void ViewerWindow::showExportError(const std::optional<QString> &error)
{
    // A second error while the alert is open replaces its text instead of stacking another alert.
    // An empty optional shows empty text.
    if (m_exportErrorAlert) {
        m_exportErrorAlert->setText(error.value_or(QString()));
        return;
    }
    m_exportErrorAlert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export Error"),
                                         error.value_or(QString()), QMessageBox::Ok, this);
    m_exportErrorAlert->setTextFormat(Qt::PlainText);
    m_exportErrorAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_exportErrorAlert->open();
}
