#pragma once

#ifndef Q_MOC_RUN
#include "viewer/MinuteTrash.h"
#endif

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QWidget;
class ViewerViewModel;

// "Trash Unused Clips": the minutes of the open event with what the current work uses of each,
// moving the chosen ones to the Trash and bringing them back. The minute list, the file moves,
// the reload of the event and the thumbnails run on workers and come back through bindings made
// before each starts; the GUI thread only copies the model's state and shows results. One move
// or recovery per event folder at a time (minutetrash::FolderOperations), also across windows.
// An operation started here runs to its end even when the dialog closes. GUI thread only.
class TrashClipsDialogView : public QDialog
{
    Q_OBJECT

  public:
    TrashClipsDialogView(ViewerViewModel &model, const QString &folder, QWidget *parent = nullptr);
    ~TrashClipsDialogView() override;

    // Closes the sheet (the close button, Cancel, Done, a recovery without failures).
    std::function<void()> onDismiss;

    // ---- State (Parts of the dialog read by tests and screenshots) ----
    const std::vector<minutetrash::MinuteRow> &rows() const { return m_rows; }
    const QSet<QString> &selected() const { return m_selected; }
    void setSelected(const QSet<QString> &selected);
    void toggle(const QString &id);
    bool rowsLoaded() const { return m_rowsLoaded; }
    bool isProcessing() const { return m_isProcessing; }
    bool isRecovering() const { return m_isRecovering; }
    bool trashingComplete() const { return m_trashingComplete; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    std::optional<QString> recoveryError() const { return m_recoveryError; }
    const std::optional<TrashUndoSnapshot> &pendingSnapshot() const { return m_pendingSnapshot; }
    int trashedCount() const { return m_trashedCount; }
    QStringList trashedKeys() const { return m_trashedKeys; }
    QImage thumbnail(const QString &id) const { return m_thumbnails.value(id); }
    int thumbnailCount() const { return int(m_thumbnails.size()); }

    void performTrash();
    void recoverAll();

    QPushButton *moveButton() const { return m_move; }
    QPushButton *recoverAllButton() const { return m_recoverAll; }
    QPushButton *recoverClipsButton() const { return m_recoverClips; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *noteLabel() const { return m_note; }
    QLabel *resultTitle() const { return m_resultTitle; }
    QLabel *resultKeys() const { return m_resultKeys; }
    QLabel *recoveryTitle() const { return m_recoveryTitle; }
    QWidget *recoverySection() const { return m_recoverySection; }
    QMessageBox *errorAlert() const { return m_alert; }

    // Texts, as the dialog writes them.
    static QString minuteLabel(const QString &key);
    static QString byteCountText(qint64 bytes);
    static QString minutesText(qsizetype count); // "n minute(s)"

  signals:
    void rowsChanged();
    void operationFinished();

  private:
    void loadRows();
    void loadThumbnails();
    void refresh();
    void showErrorAlert();
    void finishTrash(const minutetrash::TrashOutcome &outcome);
    void finishRecovery(const minutetrash::RecoverOutcome &outcome);
    QWidget *buildListPage();
    QWidget *buildResultPage();

    ViewerViewModel &m_model;
    QString m_folder;

    std::vector<minutetrash::MinuteRow> m_rows;
    QString m_trashedNumbers; // the result's "Segment numbers: …"
    QSet<QString> m_selected;
    bool m_rowsLoaded = false;
    bool m_isProcessing = false;
    std::optional<QString> m_errorMessage;
    std::optional<TrashUndoSnapshot> m_pendingSnapshot;
    bool m_trashingComplete = false;
    int m_trashedCount = 0;
    QStringList m_trashedKeys;
    bool m_isRecovering = false;
    std::optional<QString> m_recoveryError;
    QHash<QString, QImage> m_thumbnails;

    QStackedWidget *m_pages = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_recoverySection = nullptr;
    QLabel *m_recoveryTitle = nullptr, *m_recoveryErrorLabel = nullptr, *m_recovering = nullptr;
    QPushButton *m_recoverAll = nullptr;
    QLabel *m_summary = nullptr, *m_note = nullptr;
    QPushButton *m_move = nullptr;
    QLabel *m_resultTitle = nullptr, *m_resultKeys = nullptr, *m_resultError = nullptr;
    QPushButton *m_recoverClips = nullptr;
    QPointer<QMessageBox> m_alert;
};
