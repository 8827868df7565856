#pragma once

#include <QDialog>
#include <QSet>
#include <QUuid>

class LibraryViewModel;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QToolButton;
class USBImportManager;

// The sheet in which the user ticks events of a drive and opens them in place or imports them.
// It lists the manager's driveEvents in one section per category, keeps only the ticked set
// (empty for every new sheet), and forwards its three endings to the manager: Cancel, Escape
// and the close button close the browser, "Open in Place (N)" and "Import to Mac (N)" (the
// default button, so Return) hand on the ticked events in list order. It hides itself when the
// manager's showDriveBrowser goes false. All decisions are in DriveEventBrowserState.
//
// Neither the manager nor the library is owned; both must outlive the sheet. GUI thread only.
class DriveEventBrowserSheet : public QDialog
{
    Q_OBJECT

  public:
    DriveEventBrowserSheet(USBImportManager &usbManager, LibraryViewModel &libraryModel,
                           QWidget *parent = nullptr);

    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }

    // Test and tool access to the controls.
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *openInPlaceButton() const { return m_openInPlace; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QToolButton *closeButton() const { return m_close; }
    QListView *listView() const { return m_list; }
    QLabel *countLabel() const { return m_countLine; }
    QLabel *selectedCountLabel() const { return m_selectedCount; }
    int bodyPage() const; // 0 scanning, 1 empty, 2 list

    // Ticks or unticks the event of a list row (what a click on the row does).
    void toggleRow(int row);

  public slots:
    void reject() override; // Escape and Cancel: the manager closes the browser

  private:
    void sync();
    void rebuildList();
    void syncSelection();

    USBImportManager &m_manager;
    LibraryViewModel &m_library;
    QSet<QUuid> m_selectedIDs;
    QList<QUuid> m_listedIds; // the ids the list model was built from

    QLabel *m_countLine = nullptr;
    QToolButton *m_close = nullptr;
    QStackedWidget *m_body = nullptr;
    QPushButton *m_selectAll = nullptr;
    QLabel *m_selectedCount = nullptr;
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_openInPlace = nullptr;
    QPushButton *m_import = nullptr;
};
