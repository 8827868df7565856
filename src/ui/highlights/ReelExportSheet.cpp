/*
 * A window-modal progress dialog for a reel export. The editor calls present with each new state,
 * and the first call opens the sheet without blocking. "Cancel Export" only emits cancelRequested,
 * leaving the sheet up. finish sets a flag and accepts the dialog, and reject ignores Esc and
 * close until that flag is set.
 */
#include "ui/highlights/ReelExportSheet.h"

#include "ui/highlights/ReelEditorText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

ReelExportSheet::ReelExportSheet(const QString &reelName, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export Highlight Reel"));
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("reelExportSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    auto *title = new QLabel(reelName, this);
    // Plain text, so a reel name containing markup characters is shown literally.
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_bar = new QProgressBar(this);
    // 1000 steps give the bar tenths of a percent, finer than the whole-number label beside it.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(280);
    m_percent = new QLabel(this);
    m_percent->setFixedWidth(40);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_bar, 1);
    row->addWidget(m_percent);
    layout->addLayout(row);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel Export"), this);
    m_cancel->setObjectName(QStringLiteral("cancelReelExport"));
    // Keeps Return in the dialog from pressing "Cancel Export".
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ReelExportSheet::cancelRequested);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
}

void ReelExportSheet::present(double progress, const QString &status, bool cancelling)
{
    // Example: progress 0.4567 sets the bar to 456.
    m_bar->setValue(int(std::clamp(progress, 0.0, 1.0) * 1000));
    m_percent->setText(reeleditortext::percentText(progress));
    if (m_status->text() != status)
        m_status->setText(status);
    m_cancel->setEnabled(!cancelling);
    // open() shows the dialog window-modal and returns at once, unlike exec().
    if (!isVisible())
        open();
}

void ReelExportSheet::finish()
{
    // Set before done so that reject, which otherwise ignores Esc and close, lets the sheet close
    // from now on.
    m_finishing = true;
    done(QDialog::Accepted);
}

void ReelExportSheet::reject()
{
    // Esc and the window manager's close: the export goes on, and the sheet with it.
    if (m_finishing)
        QDialog::reject();
}
