#pragma once

#ifndef Q_MOC_RUN
#include "model/ExportConfiguration.h"
#include "viewer/export/ExportDialogState.h"
#endif

#include "ui/export/ExportRangeTimelineView.h"

#include <QDialog>
#include <QPointer>

#include <map>

class ExportCameraChooser;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class UserDefaults;

// The export options sheet: the range on a strip of the edit, the cameras (the edit's, or a mosaic
// at a chosen size), the overlays with their unit and format, the plate blur, the badge and the
// LUT bake. Every decision (start values, enabled and
// visible rows, texts, the range rule, the stored settings and the record) is ExportDialogState's;
// this widget shows that state and writes the user's changes back into it.
//
// "Choose…" in the "Cameras:" popup opens the camera chooser over the sheet; its "OK" takes the
// list and emits chosenCamerasChanged (the owner keeps it with the event), its "Cancel" leaves the
// camera choice as it was.
//
// "Export..." stores the fourteen settings and the camera choice, then emits exportRequested with
// the record;
// "Cancel" (and Escape) emits cancelRequested. The sheet never closes itself: its owner does.
// GUI thread only.
class QScrollArea;

class ExportDialogView : public QDialog
{
    Q_OBJECT

  public:
    ExportDialogView(ExportDialogState state, UserDefaults &defaults,
                     ExportRangeTimelineView::Thumbnails thumbnails, QWidget *parent = nullptr);

    const ExportDialogState &state() const { return m_state; }
    // The viewer's telemetry as it arrives (or goes, the folder read again): the switches that
    // draw from it follow.
    void setTelemetry(const TelemetryTrack &telemetry);
    ExportRangeTimelineView *rangeTimeline() const { return m_timeline; }

    // The controls by their titles (tests and screenshots find them here).
    QCheckBox *switchNamed(const QString &title) const;
    QPushButton *resetRangeButton() const { return m_reset; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *cancelButton() const { return m_cancel; }
    QComboBox *cameraModePopup() const { return m_cameraModes; }
    QComboBox *sizePopup() const { return m_sizes; }
    // The camera chooser while it is open, else null.
    ExportCameraChooser *cameraChooser() const;
    // Whether a row (by a switch title or "Speed unit:", "Format:", "Refresh:", a hint text) is
    // shown; follows its switch even while the dialog is hidden.
    bool isRowShown(const QString &name) const;
    // "in", "out", "duration", "refreshHint", "chosenCameras", …
    QString labelText(const QString &name) const;

    void reject() override; // Escape: the same as "Cancel"

    // Keeps the sheet within `room` (the window it covers, see sheetfit::room): the options
    // scroll between the range strip and the buttons, which always show; no taller than its
    // content needs.
    void fitInto(const QSize &room);
    QScrollArea *optionsScrollArea() const { return m_scroll; }

  signals:
    void exportRequested(const ExportConfiguration &config);
    void cancelRequested();
    // "Choose…" confirmed with these cameras, in tile order.
    void chosenCamerasChanged(const QStringList &labels);

  private:
    void build();
    void buildCameraRows(QWidget *column);
    // A row of `column` led by `title` and the popup it names, indented by `indent` and known
    // by its title (isRowShown); the caller fills the popup and adds to the row's `layout`.
    QComboBox *addPopupRow(QWidget *column, const QString &title, const QString &objectName, int indent,
                           QHBoxLayout **layout);
    void chooseCameras();
    QCheckBox *addSwitch(QWidget *column, const QString &symbol, const QString &title,
                         const QString &subtitle, int indent, bool medium = false,
                         QLabel **subtitleLabel = nullptr);
    QWidget *addHint(QWidget *column, const QString &text);
    void refresh();

    ExportDialogState m_state;
    UserDefaults &m_defaults;
    ExportRangeTimelineView::Thumbnails m_thumbnails;
    ExportRangeTimelineView *m_timeline = nullptr;
    QLabel *m_inLabel = nullptr;
    QLabel *m_outLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    std::map<QString, QCheckBox *> m_switches;
    std::map<QString, QWidget *> m_rows; // rows that come and go, by name
    QLabel *m_plateCount = nullptr;
    QLabel *m_lutText = nullptr;
    QLabel *m_refreshHint = nullptr;
    QButtonGroup *m_speedUnits = nullptr;
    QButtonGroup *m_formats = nullptr;
    QButtonGroup *m_refresh = nullptr;
    QComboBox *m_cameraModes = nullptr;
    QComboBox *m_sizes = nullptr;
    QLabel *m_chosenCameras = nullptr;
    QPointer<ExportCameraChooser> m_chooser;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr; // the options, inside m_scroll
    QPushButton *m_cancel = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_export = nullptr;
};
