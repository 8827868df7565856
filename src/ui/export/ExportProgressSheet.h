#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The sheet shown while an event export runs: "Exporting Video…", a 300-point progress bar,
// the status line, the percentage once there is progress, and "Cancel" (also Escape). It cannot
// be dismissed any other way; it closes when its owner closes it. GUI thread only.
class ExportProgressSheet : public QDialog
{
    Q_OBJECT

  public:
    explicit ExportProgressSheet(QWidget *parent = nullptr);

    void setProgress(double progress, const QString &status);

    QString statusText() const;
    QString percentText() const; // empty while the line is hidden
    int progressPermille() const;
    QPushButton *cancelButton() const { return m_cancel; }

    void reject() override; // Escape: the same as "Cancel"

  signals:
    void cancelRequested();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_percent = nullptr;
    QPushButton *m_cancel = nullptr;
};
