#pragma once

#include "ui/library/LibrarySheets.h"

#include <QStringList>

#include <atomic>
#include <memory>

class FolderChooser;
class QLabel;
class QProgressBar;
class QPushButton;

// "Save Decrypted Copies…": asks for a folder, then writes plain copies of the events' folders
// there (DecryptedCopy: same names, event.json and the other files beside) on a thread of its own,
// while this sheet shows the progress with Cancel; then tells how it went in an alert over the
// window. Nothing is written into the event folders.
//
// start() returns at once; the sheet deletes itself when the save has ended. Closing the window
// stops the save (the copy under way is removed, those finished stay). GUI thread only.
class DecryptedCopiesSheet : public ProgressSheet
{
    Q_OBJECT

  public:
    // Asks `chooser` for the destination and, unless cancelled, opens the sheet over `parent`
    // and starts; returns the sheet (null when cancelled or nothing to save).
    static DecryptedCopiesSheet *start(QWidget *parent, const QStringList &eventFolders,
                                       FolderChooser &chooser);
    ~DecryptedCopiesSheet() override;

    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString destination() const { return m_destination; }

  signals:
    void ended();

  protected:
    void cancelRequested() override;

  private:
    DecryptedCopiesSheet(QStringList eventFolders, QString destination, QWidget *parent);
    void run();

    QStringList m_folders;
    QString m_destination;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
};
