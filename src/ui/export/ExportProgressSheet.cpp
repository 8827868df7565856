/*
 * Builds the window-modal progress dialog of an event export and keeps it in step with the values
 * its owner passes to setProgress. The bar runs from 0 to 1000, so a 0..1 fraction maps to
 * permille and progressPermille reads it back. The percentage line comes from
 * ViewerExportFlow::percentText and hides while that text is empty. Escape (through reject) and
 * the Cancel button both only emit cancelRequested, and closeEvent refuses every close, so the
 * sheet goes away only when its owner hides it.
 */
#include "ui/export/ExportProgressSheet.h"

#include "platform/drawing/SystemColors.h"
#include "ui/export/ViewerExportFlow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ExportProgressSheet::ExportProgressSheet(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Exporting Video…"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignHCenter);

    auto *title = new QLabel(QStringLiteral("Exporting Video…"));
    QFont headline = title->font();
    headline.setWeight(QFont::Bold);
    title->setFont(headline);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    m_bar = new QProgressBar;
    // Permille rather than per cent, so the bar moves in tenths of a per cent.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(300);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);

    // Each caption is shrunk by `smaller` points, with a floor of 7: a 10-point font gives 8 for
    // the status line and 7.5 for the percentage, and an 8-point font gives 7 for both.
    auto caption = [](QLabel *l, double smaller, const QColor &colour) {
        l->setTextFormat(Qt::PlainText);
        QFont f = l->font();
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - smaller));
        l->setFont(f);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    };
    m_status = new QLabel;
    caption(m_status, 2, palette().color(QPalette::PlaceholderText));
    layout->addWidget(m_status, 0, Qt::AlignHCenter);
    m_percent = new QLabel;
    // White on a dark sheet; on a light desktop palette white would vanish, so the text colour.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    caption(m_percent, 2.5, dark ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    layout->addWidget(m_percent, 0, Qt::AlignHCenter);

    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    // Without auto-default the focused Cancel button does not become the button that Enter
    // presses.
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, &ExportProgressSheet::cancelRequested);
    // Zero progress leaves the percentage line hidden until a real fraction arrives.
    setProgress(0, QStringLiteral("Preparing…"));
}

void ExportProgressSheet::setProgress(double progress, const QString &status)
{
    // NaN and infinity become 0 and the rest is clamped to 0..1: 0.4567 gives 457 permille and 1.2
    // gives 1000.
    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    m_bar->setValue(int(std::lround(clamped * 1000)));
    m_status->setText(status);
    // The unclamped value goes to percentText, which returns empty for 0, negative and NaN input,
    // and that hides the line.
    const QString percent = ViewerExportFlow::percentText(progress);
    m_percent->setText(percent);
    m_percent->setVisible(!percent.isEmpty());
}

QString ExportProgressSheet::statusText() const
{
    return m_status->text();
}

QString ExportProgressSheet::percentText() const
{
    // A hidden line reads as empty, matching what the user sees.
    return m_percent->isHidden() ? QString() : m_percent->text();
}

int ExportProgressSheet::progressPermille() const
{
    return m_bar->value();
}

void ExportProgressSheet::reject()
{
    // QDialog::reject is not called, so Escape does not close the sheet; it only asks for the
    // export to be cancelled.
    emit cancelRequested();
}

void ExportProgressSheet::closeEvent(QCloseEvent *event)
{
    // Only the export's end or its Cancel button closes the sheet.
    event->ignore();
}
