#pragma once

#include "ui/library/DriveEventBrowserSheet.h"
#include "ui/library/UsbDriveSheets.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class LibraryViewModel;
class QWidget;
class USBImportManager;

// Presents the drive import's sheets over the library window from the manager's flags: the
// "Tesla Drive Detected" sheet while showDetectedDriveBanner is true, a new browser sheet (with
// nothing ticked) for every presentation while showDriveBrowser is true, the progress sheet
// while isCopying is true, and the "Import Failed" alert while showCopyError is true (its OK
// clears the flag). GUI thread only; manager and library must outlive it.
class UsbDriveSheetsPresenter : public QObject
{
    Q_OBJECT

  public:
    UsbDriveSheetsPresenter(QWidget *window, USBImportManager &manager, LibraryViewModel &library);
    // Takes its sheets along: they refer to the manager, which may go right after.
    ~UsbDriveSheetsPresenter() override;

    DriveDetectedSheet *driveSheet() const { return m_drive; }
    DriveEventBrowserSheet *browserSheet() const { return m_browser; }
    ImportProgressSheet *progressSheet() const { return m_progress; }
    QMessageBox *errorAlert() const { return m_error; }

  private:
    void sync();

    QWidget *m_window;
    USBImportManager &m_manager;
    LibraryViewModel &m_library;
    QPointer<DriveDetectedSheet> m_drive;
    QPointer<DriveEventBrowserSheet> m_browser;
    QPointer<ImportProgressSheet> m_progress;
    QPointer<QMessageBox> m_error;
};
