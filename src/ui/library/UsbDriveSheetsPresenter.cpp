/*
 * Creates and removes the drive import sheets over the window as the manager's flags change;
 * sync() runs at construction and on every changed signal. The sheets are parented to the window
 * and held through QPointer, so one deleted on close reads as null. A flag turning true opens a
 * sheet only if none exists. A flag turning false drops the sheet only once it has hidden itself.
 */
#include "ui/library/UsbDriveSheetsPresenter.h"

#include "ui/library/DriveEventBrowserSheet.h"
#include "ui/library/UsbDriveSheets.h"
#include "usb/USBImportManager.h"

#include <QMessageBox>
#include <QTimer>

UsbDriveSheetsPresenter::UsbDriveSheetsPresenter(QWidget *window, USBImportManager &manager,
                                                 LibraryViewModel &library)
    : QObject(window), m_window(window), m_manager(manager), m_library(library)
{
    connect(&m_manager, &USBImportManager::changed, this, &UsbDriveSheetsPresenter::sync);
    sync();
}

UsbDriveSheetsPresenter::~UsbDriveSheetsPresenter()
{
    // data() is null for any sheet already gone, and deleting null does nothing.
    delete m_drive.data();
    delete m_browser.data();
    delete m_progress.data();
    delete m_error.data();
}

void UsbDriveSheetsPresenter::sync()
{
    // Each sheet hides itself when its flag goes false; here they come, and go for good.
    const auto present = [this](auto &sheet, bool wanted, auto make) {
        // Checking for an existing sheet keeps repeated changed signals from stacking copies while
        // the flag stays true. open() shows it window-modal without blocking.
        if (wanted && !sheet) {
            sheet = make();
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        } else if (!wanted && sheet && !sheet->isVisible()) {
            sheet->deleteLater();
            sheet = nullptr;
        }
    };
    present(m_drive, m_manager.showDetectedDriveBanner(),
            [this] { return new DriveDetectedSheet(m_manager, m_library, m_window); });
    present(m_browser, m_manager.showDriveBrowser(),
            [this] { return new DriveEventBrowserSheet(m_manager, m_library, m_window); });
    present(m_progress, m_manager.isCopying(),
            [this] { return new ImportProgressSheet(m_manager, m_window); });

    if (m_manager.showCopyError() && !m_error) {
        m_error = new QMessageBox(m_window);
        m_error->setAttribute(Qt::WA_DeleteOnClose);
        m_error->setWindowModality(Qt::WindowModal);
        m_error->setTextFormat(Qt::PlainText);
        m_error->setText(QStringLiteral("Import Failed"));
        m_error->setInformativeText(m_manager.copyError().value_or(QString()));
        m_error->setStandardButtons(QMessageBox::Ok);
        // finished fires for OK and for a close alike, and either one clears the manager's flag.
        connect(m_error, &QMessageBox::finished, this, [this] { m_manager.setShowCopyError(false); });
        m_error->open();
    } else if (!m_manager.showCopyError() && m_error) {
        // With WA_DeleteOnClose set, closing deletes the alert, and the QPointer turns null for
        // the next time it is needed.
        m_error->close();
    }
}
