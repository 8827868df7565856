#pragma once

#ifndef Q_MOC_RUN
#include "ui/highlights/CompilationEditorController.h"
#endif

#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ReelClipFrameCache;
class ReelClipListView;
#ifndef Q_MOC_RUN
#include "ui/highlights/ReelExportSheet.h"
#include "ui/highlights/ReelPreviewSheet.h"
#include "ui/highlights/ReelStrobeCard.h"
#endif

// The highlight reel editor screen: a toolbar row with the reel's name (rename, delete), the
// preview button, the badge switch and the export button or its progress; under it the empty
// state, or the ALL CLIPS header and the clip list. Renders from its controller (which owns the
// state and actions) and rebuilds when the store publishes. The "Export Finished" notice, the
// "Export Failed" and "Clip Already Present" alerts, the rename popover, the preview sheet and the strobe
// card are presented from here.
//
// GUI thread only; the store, the defaults and the pools must outlive the view. Its work (builds,
// previews, the clips' frames) runs on the pools its owner hands it, which it hands on to everything
// under it.
class CompilationView : public QWidget
{
    Q_OBJECT

  public:
    CompilationView(CompilationStore &store, const QUuid &compilationID, UserDefaults &defaults,
                    AppPools &pools, CompilationEditorController::Dependencies dependencies,
                    QWidget *parent = nullptr, std::unique_ptr<ReelClipFrameCache> frames = nullptr);
    ~CompilationView() override;

    CompilationEditorController &controller() const { return *m_controller; }
    ReelClipListView *clipList() const { return m_list; }
    ReelClipFrameCache &frames() const { return *m_frames; }
    // What the screen shows now (tests and screenshots).
    bool showsEmptyState() const;
    QString headerName() const;
    QAbstractButton *nameButton() const { return m_nameButton; }
    QAbstractButton *deleteButton() const { return m_deleteButton; }
    QAbstractButton *previewButton() const { return m_previewButton; }
    QAbstractButton *badgeButton() const { return m_badgeButton; }
    QAbstractButton *exportButton() const { return m_exportButton; }
    QAbstractButton *applyToAllButton() const { return m_applyAll; }
    QComboBox *bulkPicker() const { return m_bulkPicker; }
    QLabel *bulkFrames() const { return m_bulkFrames; }
    QWidget *bulkDuration() const { return m_bulkDuration; }
    QLabel *exportPercent() const { return m_exportPercent; }
    QLabel *exportStatus() const { return m_exportStatus; }
    QWidget *renamePopover() const { return m_renamePopover; }
    QLineEdit *renameField() const { return m_renameField; }
    QMessageBox *exportFailedAlert() const { return m_exportAlert; }
    QMessageBox *duplicateAlert() const { return m_duplicateAlert; }
    ReelPreviewSheet *previewSheet() const { return m_previewSheet; }
    ReelStrobeCard *strobeCard() const { return m_strobe; }
    // Over the editor while an export runs (null otherwise).
    ReelExportSheet *exportSheet() const { return m_exportSheet; }

    // Applies the controller's state to the widgets now (done on every change).
    void sync();

  signals:
    void openClipRequested(const CompilationClipEdit &edit);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildToolbar(QWidget *bar);
    void buildHeaderRow(QWidget *row);
    void syncAlerts();
    void syncRename();
    void syncPreview();
    void syncStrobe();
    void syncExportSheet();
    void syncExportNotice();

    std::unique_ptr<CompilationEditorController> m_controller;
    std::unique_ptr<ReelClipFrameCache> m_frames;
    QAbstractButton *m_nameButton = nullptr;
    QAbstractButton *m_deleteButton = nullptr;
    QAbstractButton *m_previewButton = nullptr;
    QLabel *m_previewBusy = nullptr;
    QAbstractButton *m_badgeButton = nullptr;
    QAbstractButton *m_exportButton = nullptr;
    QWidget *m_exportProgressBox = nullptr;
    QProgressBar *m_exportBar = nullptr;
    QLabel *m_exportPercent = nullptr;
    QLabel *m_exportStatus = nullptr;
    QStackedWidget *m_content = nullptr;
    QComboBox *m_bulkPicker = nullptr;
    QWidget *m_bulkDuration = nullptr;
    QLabel *m_bulkFrames = nullptr;
    QPushButton *m_applyAll = nullptr;
    QScrollArea *m_scroll = nullptr;
    ReelClipListView *m_list = nullptr;
    QPointer<QFrame> m_renamePopover;
    QPointer<QLineEdit> m_renameField;
    QPointer<QMessageBox> m_exportAlert;
    QPointer<QMessageBox> m_duplicateAlert;
    QPointer<ReelPreviewSheet> m_previewSheet;
    QPointer<ReelStrobeCard> m_strobe;
    QPointer<ReelExportSheet> m_exportSheet;
    QPointer<QMessageBox> m_exportNotice; // "Export Finished", over the editor's window
    QString m_shownName;                  // the reel's name as the header shows it
    QUuid m_strobeClip;
    uint64_t m_strobeSerial = 0;
};
