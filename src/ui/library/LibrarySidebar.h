#pragma once

#include <QWidget>

class EventListView;
class QAbstractButton;
class LibraryWindowController;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The left column of the library window: the Events/Highlights switch, the search row, the tab
// row with the unseen-Recent badge, the batch action bar, the offline-drive banner, the progress
// of finding moments and the event list. Renders from the controller on every change.
class LibrarySidebar : public QWidget
{
    Q_OBJECT

  public:
    LibrarySidebar(LibraryWindowController &controller, QWidget *parent = nullptr);

    EventListView &list() { return *m_list; }
    QLineEdit &searchField() { return *m_searchField; }
    QWidget &batchBar() { return *m_batchBar; }
    QWidget &banner() { return *m_banner; }
    QPushButton &batchTagButton() { return *m_batchTag; }
    QLabel &unseenBadge() { return *m_badge; }
    // "Finding moments… N of M" while the library's moments are being found; hidden otherwise.
    QLabel &momentProgress() { return *m_momentProgress; }
    QAbstractButton &paneButton(int index) const;
    // Hosts the highlights pane (the reel list); the sidebar takes it over.
    void setHighlightsPane(QWidget *pane);
    void sync();

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void placeBadge();
    // Gives the secondary texts and the red and orange controls colours that read on the
    // palette's surfaces; again whenever the palette changes.
    void applyInks();
    QWidget *buildSearchRow();
    QWidget *buildTabRow();
    QWidget *buildBatchBar();
    QWidget *buildBanner();

    LibraryWindowController &m_controller;
    QButtonGroup *m_paneGroup;
    QStackedWidget *m_panes;
    QWidget *m_highlights;
    QWidget *m_searchClosed;
    QWidget *m_searchOpen;
    QLineEdit *m_searchField;
    QToolButton *m_searchClear;
    QButtonGroup *m_tabs;
    QLabel *m_badge;
    QWidget *m_batchBar;
    QLabel *m_batchCaption;
    QPushButton *m_batchTag;
    QPushButton *m_batchDelete;
    QWidget *m_banner;
    QLabel *m_bannerTitle;
    QLabel *m_bannerDetail;
    QLabel *m_momentProgress;
    EventListView *m_list;
};
