#pragma once

#ifndef Q_MOC_RUN
#include "ui/common/FileManagerReveal.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ExportDialogView;
class ExportProgressSheet;
class ExportSavePanel;
class QMessageBox;
class UserDefaults;
class ViewerExportFlow;
class Scheduler;
class ViewerView;

// Hosts the export on a viewer window: the viewer's export button opens the options sheet, whose
// "Export..." goes on with the save panel, the progress sheet and, on failure, the "Export Error"
// alert; a finished export ends with the "Export Finished" notice (exportfinishednotice), which
// tells where the file is and what was left out of it. The flow's state (ViewerExportFlow) decides; this
// object only opens and closes the window-modal sheets and the alert to match it. Lives as long as the view;
// GUI thread only.
class ViewerExportHost : public QObject
{
    Q_OBJECT

  public:
    struct Options {
        std::function<QString()> eventName;          // the display name, read when a file is proposed
        ExportSavePanel *savePanel = nullptr;        // null: the desktop's save dialog
        Scheduler *scheduler = nullptr;        // null: the GUI thread's timers
        std::function<void(const QString &)> reveal; // null: the desktop's file manager, below
        // How "Show in Files" reaches the desktop when `reveal` is null; empty members: the file
        // manager over D-Bus, else the parent folder's program (and an alert when neither can).
        filemanagerreveal::Dependencies fileManager;
    };

    ViewerExportHost(ViewerView &view, UserDefaults &defaults, Options options);
    ~ViewerExportHost() override;

    ViewerExportFlow &flow() const { return *m_flow; }
    ExportDialogView *dialog() const;
    ExportProgressSheet *progressSheet() const;
    QMessageBox *errorAlert() const;
    QMessageBox *finishedSheet() const; // open while a finished export's report is shown

  private:
    void sync();
    void openDialog();

    ViewerView &m_view;
    UserDefaults &m_defaults;
    std::unique_ptr<ExportSavePanel> m_ownPanel;
    std::unique_ptr<ViewerExportFlow> m_flow;
    QPointer<ExportDialogView> m_dialog;
    QPointer<ExportProgressSheet> m_progress;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_finished;
};

class EventSidecarStore;
// The viewer window's hook: the export of this view, named after the event's display name (its
// custom name, else its folder's name). The host is a child of the view (findChild finds it).
ViewerExportHost *installExportHost(ViewerView &view, UserDefaults &defaults, EventSidecarStore &sidecar);
