#pragma once

#include <QDialog>
#include <QString>

class LibraryViewModel;
class QLabel;
class QProgressBar;
class QPushButton;
class USBImportManager;

// The library window's two drive sheets: "Tesla Drive Detected" (while the manager's
// showDetectedDriveBanner is true) and the import progress sheet (while isCopying is true).
// They show the manager's state and forward the user's choice; the manager decides when they
// come and go, and each sheet hides itself when its flag goes false.
//
// Neither the manager nor the library is owned; both must outlive the sheets. GUI thread only.
namespace usbdrivesheets
{

// The drive sheet's message: the name in straight double quotes, then the fixed text.
QString driveDetectedMessage(const QString &volumeName);

// What the progress sheet shows for the manager's progress fields.
struct ProgressLayout {
    bool showBar = false;         // progress above 0
    bool showItem = false;        // with the bar, when the item line is not empty
    bool statusIsCaption = false; // below the bar in the caption font; else the callout font alone
    friend bool operator==(const ProgressLayout &, const ProgressLayout &) = default;
};
ProgressLayout progressLayout(double copyProgress, const QString &copyCurrentItem);

} // namespace usbdrivesheets

class DriveDetectedSheet : public QDialog
{
    Q_OBJECT

  public:
    DriveDetectedSheet(USBImportManager &usbManager, LibraryViewModel &libraryModel,
                       QWidget *parent = nullptr);

    QLabel *messageLabel() const { return m_message; }
    QPushButton *dismissButton() const { return m_dismiss; }
    QPushButton *copyAllButton() const { return m_copyAll; }
    QPushButton *openInPlaceButton() const { return m_openInPlace; }
    QPushButton *browseButton() const { return m_browse; }

  public slots:
    void reject() override; // Dismiss, Escape, or the window closed: the banner goes down

  private:
    void sync();

    USBImportManager &m_manager;
    LibraryViewModel &m_library;
    QLabel *m_message = nullptr;
    QPushButton *m_dismiss = nullptr;
    QPushButton *m_copyAll = nullptr;
    QPushButton *m_openInPlace = nullptr;
    QPushButton *m_browse = nullptr;
};

// Stays up whatever the user does (window-manager close is ignored) until the copy has ended.
class ImportProgressSheet : public QDialog
{
    Q_OBJECT

  public:
    explicit ImportProgressSheet(USBImportManager &usbManager, QWidget *parent = nullptr);

    QProgressBar *progressBar() const { return m_bar; }
    QLabel *itemLabel() const { return m_item; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *cancelButton() const { return m_cancel; }

  public slots:
    void reject() override; // Escape: as "Cancel"; never closes the sheet itself

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void sync();

    USBImportManager &m_manager;
    QProgressBar *m_bar = nullptr;
    QLabel *m_item = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QFont m_callout;
    QFont m_caption;
};
