/*
 * Shows the events through EventListModel rows painted by EventRowDelegate. click, hover, partRect
 * and editNote each recompute the delegate's layoutFor from visualRect, so hit testing matches
 * what is painted. The view keeps no selection of its own: clicks and arrow keys go to the
 * controller, and the controller's changed signal repaints the viewport. Row pointers from the
 * model can go stale once the controller acts, so handlers copy the ClipModel first. A right click
 * asks the controller for menu entries asynchronously, and a ticket drops outdated answers.
 */
#include "ui/library/EventListView.h"

#include "library/LibraryViewModel.h"
#include "ui/library/EventListModel.h"
#include "ui/library/EventRowDelegate.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/LibraryWindowController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

EventListView::EventListView(LibraryWindowController &controller, QWidget *parent)
    : QListView(parent), m_controller(controller)
{
    m_rows = new EventListModel(controller, this);
    m_delegate = new EventRowDelegate(controller, *m_rows, this);
    setModel(m_rows);
    setItemDelegate(m_delegate);
    // Selection is the controller's; the view only paints it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    // Batched layout places rows 400 at a time, so a long list does not block the first paint.
    setLayoutMode(QListView::Batched);
    setBatchSize(400);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    setViewportMargins(0, 6, 0, 6);
    verticalScrollBar()->setSingleStep(24);

    LibraryViewModel &model = controller.model();
    // Pictures and row caches arrive in the background: repaint what is on screen.
    connect(&model, &LibraryViewModel::thumbnailCacheChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&model, &LibraryViewModel::freshlyImportedPathsChanged, viewport(),
            qOverload<>(&QWidget::update));
    connect(&controller, &LibraryWindowController::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&controller, &LibraryWindowController::scrollRequested, this, [this](const QString &id) {
        scrollToEvent(id);
        // The request is handed back to the controller once the row has been scrolled to.
        m_controller.takeScrollRequest();
    });
}

EventListView::~EventListView() = default;

const ClipModel *EventListView::eventAt(const QPoint &pos, int *row) const
{
    const QModelIndex index = indexAt(pos);
    // A point below the last row gives an invalid index; a header row gives a valid one, for which
    // event() returns nullptr.
    if (!index.isValid())
        return nullptr;
    if (row)
        *row = index.row();
    return m_rows->event(index.row());
}

QRect EventListView::partRect(const QString &id, int part) const
{
    // An unknown id gives row -1, event() returns nullptr and the result is an empty rectangle.
    const int row = m_rows->rowOf(id);
    const ClipModel *clip = m_rows->event(row);
    if (!clip)
        return {};
    const EventRowLayout l = m_delegate->layoutFor(visualRect(m_rows->index(row)), *clip, font());
    // Part numbers that match none of the named parts fall to the whole row's rectangle.
    switch (EventRowLayout::Part(part)) {
    case EventRowLayout::Part::tagButton:
        return l.tagButton;
    case EventRowLayout::Part::renameButton:
        return l.renameButton;
    case EventRowLayout::Part::trashButton:
        return l.trashButton;
    case EventRowLayout::Part::thumbnail:
        return l.thumbnail;
    case EventRowLayout::Part::note:
        return l.note;
    default:
        return l.row;
    }
}

void EventListView::scrollToEvent(const QString &id)
{
    const int row = m_rows->rowOf(id);
    if (row >= 0)
        scrollTo(m_rows->index(row), QAbstractItemView::PositionAtCenter);
}

void EventListView::click(QMouseEvent *event, int clickCount)
{
    int row = -1;
    const ClipModel *found = eventAt(event->position().toPoint(), &row);
    // Header rows and any button other than the left do nothing here; right clicks arrive through
    // contextMenuEvent.
    if (!found || event->button() != Qt::LeftButton)
        return;
    const ClipModel clip = *found; // the list may be rebuilt by what follows
    const EventRowLayout l = m_delegate->layoutFor(visualRect(m_rows->index(row)), clip, font());
    // A double click first arrives as a press with count 1 and then with count 2, so the buttons
    // act only on count 1 and do not fire twice.
    switch (l.hitTest(event->position().toPoint())) {
    case EventRowLayout::Part::tagButton:
        if (clickCount == 1)
            m_controller.beginTagging(clip);
        return;
    case EventRowLayout::Part::renameButton:
        if (clickCount == 1)
            m_controller.beginRenaming(clip);
        return;
    case EventRowLayout::Part::trashButton: {
        if (clickCount != 1)
            return;
        QMenu menu(this);
        fillMenu(menu, rowTrashMenu(), [this, clip](LibraryCommand c) { m_controller.perform(c, clip); });
        menu.exec(viewport()->mapToGlobal(l.trashButton.bottomLeft()));
        return;
    }
    case EventRowLayout::Part::indicator:
        // Clicking the indicator of an opened event marks it unopened again; freshly imported
        // events are left as they are.
        if (clickCount == 1 && !m_controller.model().freshlyImportedPaths().contains(clip.cacheKey) &&
            m_controller.hasOpenedMark(clip))
            m_controller.markUnopened(clip);
        return;
    case EventRowLayout::Part::note:
        if (clickCount == 1) {
            editNote(clip.id);
            return;
        }
        // A double click on the note falls through to the row handling, so it acts like a double
        // click on the row; the first press has already opened the editor.
        [[fallthrough]];
    case EventRowLayout::Part::thumbnail:
    case EventRowLayout::Part::mainArea: {
        selectionrules::RowClick rc;
        rc.clickCount = clickCount;
        // Ctrl plays the command-key role in the selection rules.
        rc.command = event->modifiers() & Qt::ControlModifier;
        rc.shift = event->modifiers() & Qt::ShiftModifier;
        m_controller.handleRowTap(clip, rc);
        return;
    }
    case EventRowLayout::Part::none:
        return;
    }
}

void EventListView::mousePressEvent(QMouseEvent *event)
{
    // Focus is taken on every press so the arrow, Return, Space and Ctrl+A handling below works
    // right after a click.
    setFocus(Qt::MouseFocusReason);
    click(event, 1);
}

void EventListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    click(event, 2);
}

void EventListView::mouseReleaseEvent(QMouseEvent *event)
{
    // QListView's own release handling is skipped, since presses are fully handled above.
    event->accept();
}

void EventListView::mouseMoveEvent(QMouseEvent *event)
{
    int row = -1;
    const ClipModel *clip = eventAt(event->position().toPoint(), &row);
    QString hovered;
    if (clip) {
        const EventRowLayout l = m_delegate->layoutFor(visualRect(m_rows->index(row)), *clip, font());
        if (l.hitTest(event->position().toPoint()) == EventRowLayout::Part::thumbnail)
            hovered = clip->id;
    }
    setHoveredThumbnail(hovered);
    // Repaints on every move so hover effects follow the pointer.
    viewport()->update();
}

void EventListView::leaveEvent(QEvent *event)
{
    setHoveredThumbnail({});
    QListView::leaveEvent(event);
}

void EventListView::setHoveredThumbnail(const QString &id)
{
    // Only changes are reported, so moving within one thumbnail does not repeat the notice.
    if (id == m_hoveredThumbnail)
        return;
    const QString previous = m_hoveredThumbnail;
    m_hoveredThumbnail = id;
    if (!previous.isEmpty()) {
        const ClipModel *clip = m_rows->event(m_rows->rowOf(previous));
        // If the previously hovered event has left the list, the controller still gets a leave
        // notice, carried by a ClipModel that holds only its id.
        ClipModel left;
        left.id = previous;
        m_controller.thumbnailHoverChanged(false, clip ? *clip : left);
    }
    if (!id.isEmpty()) {
        if (const ClipModel *clip = m_rows->event(m_rows->rowOf(id))) {
            m_controller.thumbnailHoverChanged(true, *clip);
            emit thumbnailHovered(id, partRect(id, int(EventRowLayout::Part::thumbnail)));
        }
    }
}

void EventListView::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int direction = event->key() == Qt::Key_Up ? -1 : 1;
        // From the selected row furthest in the direction of travel.
        int from = direction > 0 ? -1 : m_rows->rowCount();
        for (const QString &id : m_controller.selectedClipIDs()) {
            const int row = m_rows->rowOf(id);
            if (row >= 0)
                from = direction > 0 ? std::max(from, row) : std::min(from, row);
        }
        const int next = m_rows->nextEventRow(from, direction);
        if (const ClipModel *clip = m_rows->event(next)) {
            const QString id = clip->id;
            // Shift adds the next event to the selection; without it that event becomes the only
            // selection.
            if (event->modifiers() & Qt::ShiftModifier) {
                auto ids = m_controller.selectedClipIDs();
                ids.insert(id);
                m_controller.setSelectedClipIDs(ids);
            } else {
                m_controller.setSelectedClipIDs({id});
            }
            scrollTo(m_rows->index(next));
        }
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // When the controller declines Return or Space, the key goes on to QListView's default
        // handling.
        if (m_controller.handleReturnKey()) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Space:
        if (m_controller.handleSpaceKey()) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_A:
        if (ctrl) {
            m_controller.selectAllListed();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

QMenu *EventListView::buildContextMenu(const ClipModel &clip, QWidget *parent)
{
    return buildContextMenu(clip, m_controller.eventContextMenu(clip), parent);
}

QMenu *EventListView::buildContextMenu(const ClipModel &clip, const QList<MenuEntry> &entries,
                                       QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fillMenu(*menu, entries, [this, clip](LibraryCommand c) { m_controller.perform(c, clip); });
    return menu;
}

void EventListView::contextMenuEvent(QContextMenuEvent *event)
{
    const ClipModel *found = eventAt(event->pos());
    if (!found)
        return;
    const ClipModel clip = *found;
    const QPoint at = event->globalPos();
    // The menu opens once the folder's colours are read (off the GUI thread); a second request
    // before the first is answered replaces it.
    const uint64_t ticket = ++m_contextMenuTicket;
    // The controller answers later, and the view may be gone by then; the QPointer turns null in
    // that case and the answer is dropped.
    QPointer<EventListView> self(this);
    m_controller.requestEventContextMenu(clip, [self, clip, at, ticket](QList<MenuEntry> entries) {
        if (!self || ticket != self->m_contextMenuTicket)
            return;
        QMenu *menu = self->buildContextMenu(clip, entries, self);
        // The menu has no other owner, so it deletes itself once closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
}

void EventListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    viewport()->update();
}

void EventListView::editNote(const QString &id)
{
    const int row = m_rows->rowOf(id);
    const ClipModel *clip = m_rows->event(row);
    if (!clip)
        return;
    // Only one note editor at a time; if the previous one has already been deleted, the QPointer
    // is null and the delete does nothing.
    delete m_noteEditor;
    const EventRowLayout l = m_delegate->layoutFor(visualRect(m_rows->index(row)), *clip, font());
    auto *editor = new QLineEdit(viewport());
    editor->setFrame(false);
    editor->setPlaceholderText(QStringLiteral("Add a note…"));
    editor->setFont(EventRowDelegate::captionFont(font()));
    editor->setText(m_controller.model().note(*clip));
    // The editor sits slightly larger than the note's rectangle in viewport coordinates.
    editor->setGeometry(l.note.adjusted(-2, -1, 2, 1));
    m_noteEditor = editor;
    m_noteEventID = id;
    m_controller.setFocusedNoteID(id);
    // A copy, because the list, and with it the pointer, may be rebuilt while the user types.
    const ClipModel target = *clip;
    // Every keystroke is saved, as typed.
    connect(editor, &QLineEdit::textEdited, this,
            [this, target](const QString &text) { m_controller.model().setNote(text, target); });
    auto close = [this, editor] {
        m_controller.setFocusedNoteID(std::nullopt);
        // deleteLater rather than delete, because close runs from the editor's own signal.
        editor->deleteLater();
        setFocus();
    };
    connect(editor, &QLineEdit::editingFinished, this, close);
    // The editor is placed at a fixed position in the viewport and would end up over the wrong row
    // after a scroll, so any scroll closes it; with the editor as context, this connection ends
    // with it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, editor, close);
    editor->show();
    editor->setFocus();
}
