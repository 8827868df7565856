#pragma once

#include <QWidget>

class LibraryWindowController;
class QPushButton;

// The invitation shown while the loaded library holds no event: import a folder, import from a
// drive, or drop folders anywhere on it (local folders only).
class EmptyLibraryView : public QWidget
{
    Q_OBJECT

  public:
    EmptyLibraryView(LibraryWindowController &controller, QWidget *parent = nullptr);
    void setDriveDetected(bool detected);
    bool driveDetected() const { return m_driveDetected; }
    // The local paths among dropped URLs (other schemes are ignored).
    static QStringList localPaths(const QList<QUrl> &urls);

  signals:
    void importFromUSBRequested(bool driveDetected);

  protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    LibraryWindowController &m_controller;
    QPushButton *m_usbButton;
    bool m_driveDetected = false;
};
