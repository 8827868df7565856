// The colour-grade popover of the viewer's control bar.
#include "platform/UserDefaults.h"
#include "ui/common/SheetFit.h"
#include "ui/viewer/LUTPanelModel.h"
#include "ui/viewer/LUTPanelView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "viewer/ViewerViewModel.h"

#include <QFileDialog>
#include <QToolButton>

// Builds the colour-grade model once and shows its panel as a frameless popup above the control
// bar's colour-grade button. The model gets two hooks: chooseFile opens a window-modal dialog for
// one existing .cube file and reports its path, or nothing if cancelled; showPanelAgain reopens
// the popover. The popover deletes itself on close, and its destroyed signal clears both the
// pointer and showLUTPanel.
void ViewerView::buildLUTPanelModel()
{
    m_lutModel = new LUTPanelModel(*m_viewModel, m_defaults, this);
    m_lutModel->chooseFile = [this](const QString &title, const QString &start,
                                    std::function<void(std::optional<QString>)> done) {
        auto *dialog = new QFileDialog(this, title, start, QStringLiteral("Cube LUT (*.cube)"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::finished, this, [dialog, done](int result) {
            const QStringList files = dialog->selectedFiles();
            // The chosen path only when accepted with a file selected; otherwise nullopt.
            done(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first())
                                                                 : std::nullopt);
        });
        dialog->open();
    };
    m_lutModel->showPanelAgain = [this] { setShowLUTPanel(true); };
}

void ViewerView::setShowLUTPanel(bool show)
{
    showLUTPanel = show;
    if (!show) {
        if (m_lutPanel)
            m_lutPanel->close();
        return;
    }
    if (!m_lutPanel) {
        m_lutPanel = new LUTPanelView(*m_lutModel, *m_viewModel, this);
        m_lutPanel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        m_lutPanel->setAttribute(Qt::WA_DeleteOnClose);
        // However the popover goes (a click outside, Escape), the flag follows.
        connect(m_lutPanel, &QObject::destroyed, this, [this] {
            m_lutPanel = nullptr;
            showLUTPanel = false;
        });
    }
    // On every show, even of a popover already open, the model reloads its default and the panel
    // is rebuilt and sized again.
    m_lutModel->reloadDefault();
    m_lutPanel->rebuild();
    sheetfit::sizeToContent(m_lutPanel);
    // Above the control bar's colour-grade button.
    QWidget *anchor = m_controlBar->button(ViewerControlBar::Command::lut);
    const QPoint top =
        anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2, 0)) : mapToGlobal(rect().center());
    // Centred 6 points above the anchor: a 300-wide popover under a button centred at x 500 starts
    // at x 350; moveOnScreen may shift it.
    sheetfit::moveOnScreen(m_lutPanel,
                           QPoint(top.x() - m_lutPanel->width() / 2, top.y() - m_lutPanel->height() - 6),
                           anchor ? anchor : this);
    m_lutPanel->show();
}
