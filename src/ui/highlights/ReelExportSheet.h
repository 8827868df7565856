#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The sheet that stays over the reel editor while its export runs: the reel's name, the status
// line, the writer's progress and "Cancel Export". It keeps the user on the editor (window
// modal) until the export ends, so nothing that leaves the editor (Esc, Back, another reel)
// can stop it; Esc and the window manager's close do nothing here. Stopping an export is only
// ever "Cancel Export". The editor closes the sheet when the export has ended. GUI thread only.
class ReelExportSheet : public QDialog
{
    Q_OBJECT

  public:
    explicit ReelExportSheet(const QString &reelName, QWidget *parent = nullptr);

    // Shows the sheet (once) with its state: progress 0…1, the status line, and whether a cancel is under
    // way.
    void present(double progress, const QString &status, bool cancelling);
    // Closes the sheet (the export has ended).
    void finish();

    QProgressBar *progressBar() const { return m_bar; }
    QLabel *percentLabel() const { return m_percent; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *cancelButton() const { return m_cancel; }

  signals:
    void cancelRequested();

  public slots:
    void reject() override;

  private:
    QProgressBar *m_bar = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_finishing = false;
};
