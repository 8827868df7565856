#pragma once

#include <QList>
#include <QListView>
#include <QPointer>

#include <cstdint>

class EventListModel;
class EventRowDelegate;
class LibraryWindowController;
class QLineEdit;
struct ClipModel;
struct MenuEntry;

// The scrolling event list: one model and one delegate, no widget per row. Turns mouse and key
// input into the controller's rules (click, Shift and Ctrl; Up/Down, Return, Space, Ctrl+A),
// opens the context and trash menus, the note editor and the hover preview's dwell, and
// repaints when thumbnails arrive.
class EventListView : public QListView
{
    Q_OBJECT

  public:
    EventListView(LibraryWindowController &controller, QWidget *parent = nullptr);
    ~EventListView() override;

    EventListModel &rows() { return *m_rows; }
    EventRowDelegate &rowDelegate() { return *m_delegate; }
    // The rectangle of a row part in viewport coordinates (for popovers anchored to a button).
    QRect partRect(const QString &id, int part) const;
    // Scrolls so the event's row is centred.
    void scrollToEvent(const QString &id);
    // Opens the note editor of an event's row.
    void editNote(const QString &id);
    // The context menu of an event from what is known now of its folder (for tests; a right
    // click first has the folder's colours read off the GUI thread).
    class QMenu *buildContextMenu(const ClipModel &clip, QWidget *parent);

  signals:
    void thumbnailHovered(const QString &id, const QRect &thumbnailRect);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

  private:
    void click(QMouseEvent *event, int clickCount);
    void setHoveredThumbnail(const QString &id);
    const ClipModel *eventAt(const QPoint &pos, int *row = nullptr) const;
    class QMenu *buildContextMenu(const ClipModel &clip, const QList<MenuEntry> &entries, QWidget *parent);

    LibraryWindowController &m_controller;
    EventListModel *m_rows;
    EventRowDelegate *m_delegate;
    QString m_hoveredThumbnail;
    QPointer<QLineEdit> m_noteEditor;
    QString m_noteEventID;
    uint64_t m_contextMenuTicket = 0; // raised by every right click on a row
};
