#pragma once

#ifndef Q_MOC_RUN
#include "viewer/export/ExportCameraChooserState.h"
#endif

#include <QDialog>

class QListWidget;
class QPushButton;

// "Choose Cameras": which of the event's cameras go into a mosaic export and in which order. One
// ticked row per camera in the video, the tiles in the rows' order; "Move Up" and "Move Down"
// (Alt+Up, Alt+Down) move the current row, Space ticks it. "OK" (Return) needs one camera at
// least; "Cancel" (Escape) leaves the choice as it was. Every decision is
// ExportCameraChooserState's; this widget shows it and writes the user's changes back.
//
// Ends as a QDialog does (accepted or rejected); its opener reads state() when it was accepted.
// GUI thread only.
class ExportCameraChooser : public QDialog
{
    Q_OBJECT

  public:
    explicit ExportCameraChooser(ExportCameraChooserState state, QWidget *parent = nullptr);

    const ExportCameraChooserState &state() const { return m_state; }
    QListWidget *list() const { return m_list; }
    QPushButton *moveUpButton() const { return m_up; }
    QPushButton *moveDownButton() const { return m_down; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void moveCurrent(int delta);
    // Shows the rows again, the current one at `current`.
    void fill(int current);
    void refresh();

    ExportCameraChooserState m_state;
    QListWidget *m_list = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
