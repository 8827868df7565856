/*
 * Shows a CompilationStore's highlight reels as a list, under a header with a button that creates
 * a reel, and switches to an empty-state page when the store holds none. A list model reads the
 * store directly. A custom delegate paints each row, maps mouse releases to the tag, rename,
 * delete, notes and open actions, and edits notes inline with a line edit that writes every
 * keystroke to the store. The store's compilationsChanged signal drives storeChanged, which
 * refreshes the model, the shown page and any open tag popover. Tag and rename popovers are
 * Qt::Popup frames created per use and deleted later. An event filter clears their ids when they
 * hide and handles Delete and Backspace on the list.
 */
#include "ui/library/HighlightReelList.h"

#include "highlights/CompilationStore.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/SheetFit.h"
#include "ui/library/HighlightReelRows.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace
{
// Custom role that yields the reel's id, placed above Qt::UserRole so it cannot clash with Qt's
// own roles.
constexpr int kReelIdRole = Qt::UserRole + 1;
} // namespace

// Rows are the store's reels in its order; a change that keeps the same reels in the same order
// only repaints, so a notes field being typed in keeps its editor.
class HighlightReelList::Model : public QAbstractListModel
{
  public:
    explicit Model(CompilationStore &store, QObject *parent) : QAbstractListModel(parent), m_store(store)
    {
        // Snapshot of the ids at construction, so the first storeChanged has something to compare
        // against.
        m_ids = ids();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The count is read from the store on every call rather than from m_ids. A flat list has
        // no children under a valid parent.
        return parent.isValid() ? 0 : static_cast<int>(m_store.compilations().size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Guards against a stale index past the store's end, for instance after the store shrank
        // and before the model reset.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Compilation &c = m_store.compilations()[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return c.name;
        // EditRole carries the notes, which setEditorData reads to fill the note editor.
        case Qt::EditRole:
            return c.notes;
        case kReelIdRole:
            return c.id;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Items are editable so that the QListView::edit call made from editorEvent can open the
        // notes editor, even though the view's edit triggers are off.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
    }
    const Compilation *compilation(int row) const
    {
        // nullptr for any row outside the store; every caller checks for it.
        return row >= 0 && row < rowCount() ? &m_store.compilations()[size_t(row)] : nullptr;
    }
    void storeChanged()
    {
        const std::vector<QUuid> now = ids();
        // Same ids in the same order (for example a rename or a notes edit) only repaints via
        // dataChanged, so an open notes editor survives. Adding, removing or reordering reels
        // resets the model, which closes any editor.
        if (now == m_ids) {
            // An empty list is skipped because index(-1) would be invalid.
            if (!now.empty())
                emit dataChanged(index(0), index(int(now.size()) - 1));
            return;
        }
        beginResetModel();
        m_ids = now;
        endResetModel();
    }

  private:
    std::vector<QUuid> ids() const
    {
        // Ids in store order; the comparison above is order-sensitive.
        std::vector<QUuid> result;
        for (const Compilation &c : m_store.compilations())
            result.push_back(c.id);
        return result;
    }
    CompilationStore &m_store;
    std::vector<QUuid> m_ids;
};

class HighlightReelList::Delegate : public QStyledItemDelegate
{
  public:
    Delegate(HighlightReelList *list) : QStyledItemDelegate(list), m_list(list)
    {
        // The row glyphs are rendered here, once, rather than on the first row's paint: every
        // row has the same icon sizes.
        const auto layout =
            highlightreelrows::rowLayout(QRect(0, 0, 480, highlightreelrows::rowHeight()), true, 0);
        const QColor tint = list->palette().color(QPalette::Text);
        // Rendered at the list's current device ratio. When a painter's device later reports
        // another ratio, drawSymbol asks the cache with that ratio instead.
        const double scale = list->devicePixelRatioF();
        for (const auto &[name, rect] : {std::pair{u"tag", layout.tagButton},
                                         {u"pencil", layout.renameButton},
                                         {u"trash", layout.deleteButton},
                                         {u"film.stack", layout.icon}})
            Symbols::cachedTinted(name, rect.height(), Symbols::Weight::regular, tint, scale);
    }

    // Draws the symbol from the shared cache of tinted glyphs, centred in `rect`; nothing is read
    // or parsed here once the glyph was rendered.
    static void drawSymbol(QPainter *painter, QStringView name, const QRect &rect, const QColor &tint)
    {
        // A painter with no device falls back to ratio 1.
        const double scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage image =
            Symbols::cachedTinted(name, rect.height(), Symbols::Weight::regular, tint, scale);
        if (image.isNull())
            return;
        // deviceIndependentSize is the pixel size divided by the image's ratio, so a 2x glyph is
        // placed at its logical size. Example: a 20-wide rect with a 16-wide glyph puts it 2
        // pixels in from the left.
        const QSizeF size = image.deviceIndependentSize();
        const QPointF at(rect.x() + (rect.width() - size.width()) / 2,
                         rect.y() + (rect.height() - size.height()) / 2);
        painter->drawImage(QRectF(at, size), image);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Every row has the same fixed height; the width simply follows the view.
        return {option.rect.width(), highlightreelrows::rowHeight()};
    }

    highlightreelrows::RowLayout layoutFor(const QStyleOptionViewItem &option, const Compilation &c) const
    {
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        // An empty note is measured as the placeholder text, plus 8 pixels. An empty note
        // therefore still has a hit area about the placeholder's width.
        const QString notes = c.notes.isEmpty() ? QStringLiteral("Add a note\u2026") : c.notes;
        return highlightreelrows::rowLayout(option.rect, !c.tags.isEmpty(),
                                            QFontMetrics(caption).horizontalAdvance(notes) + 8);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The row is resolved through the model to the store's reel; a row the store no longer has
        // paints nothing.
        const Compilation *c = m_list->m_model->compilation(index.row());
        if (!c)
            return;
        const auto layout = layoutFor(option, *c);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPalette &palette = option.palette;
        const QColor secondary = palette.color(QPalette::PlaceholderText);
        const QColor glyphs = palette.color(QPalette::Text);
        drawSymbol(painter, u"tag", layout.tagButton, glyphs);
        drawSymbol(painter, u"pencil", layout.renameButton, glyphs);
        drawSymbol(painter, u"trash", layout.deleteButton, glyphs);
        // Tag dots are 9 by 9 and 12 apart, so 3 pixels of gap, starting at the dots rect's left
        // edge.
        int x = layout.dots.left();
        for (const EventTag &tag : highlightreelrows::tagDots(*c)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(tag.color());
            painter->drawEllipse(QRect(x, layout.dots.top(), 9, 9));
            x += 12;
        }
        drawSymbol(painter, u"film.stack", layout.icon, glyphs);
        QFont headline = option.font;
        headline.setBold(true);
        painter->setFont(headline);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter, c->name);
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.8);
        painter->setFont(caption);
        painter->setPen(secondary);
        // The summary line reads count, middle dot, duration. Each piece starts 6 pixels after the
        // measured width of the one before.
        const QString count = highlightreelrows::clipCountText(*c);
        QRect summary = layout.summary;
        painter->drawText(summary, Qt::AlignLeft | Qt::AlignVCenter, count);
        summary.setLeft(summary.left() + QFontMetrics(caption).horizontalAdvance(count) + 6);
        painter->drawText(summary, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u00B7"));
        summary.setLeft(summary.left() + QFontMetrics(caption).horizontalAdvance(QStringLiteral("\u00B7")) +
                        6);
        painter->drawText(summary, Qt::AlignLeft | Qt::AlignVCenter,
                          highlightreelrows::compilationDurationText(*c));
        // The notes text or its placeholder is drawn in the secondary colour. An open line editor
        // is laid over this rect.
        painter->drawText(layout.notes, Qt::AlignLeft | Qt::AlignVCenter,
                          c->notes.isEmpty() ? QStringLiteral("Add a note\u2026") : c->notes);
        painter->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Help events other than tooltips go to the base delegate unchanged.
        if (!event || !view || event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const Compilation *c = m_list->m_model->compilation(index.row());
        const QString text =
            c ? highlightreelrows::helpText(highlightreelrows::hitTest(layoutFor(option, *c), event->pos()))
              : QString();
        // An empty text hides the tooltip, so moving onto a part with no help removes a tip still
        // showing from another part.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), text, view->viewport(), QRect());
        // Returns true in both branches so the base class does not show a tooltip of its own.
        return true;
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Only releases act; presses pass through to the view, which moves its current index
        // there.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const Compilation *c = m_list->m_model->compilation(index.row());
        if (!c)
            return false;
        // The id is copied before acting, because deleteCompilation changes the store's vector
        // that c points into.
        const QUuid id = c->id;
        // The position is in viewport coordinates, the same space as option.rect.
        const QPoint point = static_cast<QMouseEvent *>(event)->position().toPoint();
        switch (highlightreelrows::hitTest(layoutFor(option, *c), point)) {
        case highlightreelrows::Hit::tag:
            m_list->showTagPopover(id);
            return true;
        case highlightreelrows::Hit::rename:
            m_list->showRenamePopover(id);
            return true;
        case highlightreelrows::Hit::remove:
            m_list->m_store.deleteCompilation(id);
            return true;
        case highlightreelrows::Hit::notes:
            // edit(index) opens the editor directly, bypassing the view's NoEditTriggers setting.
            m_list->m_list->edit(index);
            return true;
        case highlightreelrows::Hit::info:
            m_list->openCompilation(id);
            return true;
        case highlightreelrows::Hit::none:
            break;
        }
        // A click on no part returns false so the view handles it normally.
        return false;
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        const Compilation *c = m_list->m_model->compilation(index.row());
        if (!c)
            return nullptr;
        // A new frameless line edit per edit session, so it blends into the row.
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        editor->setPlaceholderText(QStringLiteral("Add a note\u2026"));
        const QUuid id = c->id;
        HighlightReelList *list = m_list;
        // Every keystroke goes to the store, which saves it.
        connect(editor, &QLineEdit::textEdited, list,
                [list, id](const QString &text) { list->m_store.setNotes(text, id); });
        // Marks this reel's note as being edited so openCompilation ignores clicks on the reel.
        // The destroyed handler clears the mark only if it still names this reel, so an older
        // editor going away cannot clear a newer editor's mark.
        list->m_focusedNoteID = id;
        connect(editor, &QObject::destroyed, list, [list, id] {
            if (list->m_focusedNoteID == id)
                list->m_focusedNoteID.reset();
        });
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *line = static_cast<QLineEdit *>(editor);
        const QString notes = index.data(Qt::EditRole).toString();
        // The text is replaced only when it differs. When the view refreshes the open editor after
        // a store change caused by typing, the text matches and the cursor stays put.
        if (line->text() != notes)
            line->setText(notes);
    }
    // Deliberately empty: the text has already reached the store keystroke by keystroke.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        if (const Compilation *c = m_list->m_model->compilation(index.row())) {
            QRect notes = layoutFor(option, *c).notes;
            // The editor reaches to 8 pixels short of the row's right edge, wider than the
            // measured notes rect, so typing has room.
            notes.setRight(option.rect.right() - 8);
            editor->setGeometry(notes);
        }
    }

  private:
    HighlightReelList *m_list;
};

HighlightReelList::HighlightReelList(CompilationStore &store, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    // Leading and vertical margins around the + button; the stretch pushes the button to the
    // leading edge.
    header->setContentsMargins(12, 6, 0, 6);
    auto *add = new QToolButton(this);
    add->setObjectName(QStringLiteral("newHighlightReel"));
    add->setAutoRaise(true);
    add->setIcon(Symbols::icon(u"plus"));
    add->setToolTip(QStringLiteral("New Highlight Reel"));
    connect(add, &QToolButton::clicked, this, &HighlightReelList::newCompilation);
    header->addWidget(add);
    header->addStretch();
    layout->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_stack = new QStackedWidget(this);
    // The empty page is added first (index 0) and the list second (index 1). showsEmptyState and
    // storeChanged rely on that order.
    auto *empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(0, 40, 0, 0);
    emptyLayout->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(Symbols::icon(u"film.stack").pixmap(36, 36));
    icon->setAlignment(Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("No Highlights"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter);
    auto *hint =
        new QLabel(QStringLiteral("Click + to create one, then send In\u2192Out points from any event."));
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setFixedWidth(200);
    // An aligned item in a box layout does not get its height from its width: reserve the
    // wrapped lines, or only the first one shows.
    hint->setMinimumHeight(hint->heightForWidth(200));
    hint->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(title);
    emptyLayout->addWidget(hint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_stack->addWidget(empty);

    m_model = new Model(store, this);
    // The list has no parent yet; adding it to the stack below parents it.
    m_list = new QListView;
    m_list->setModel(m_model);
    m_delegate = new Delegate(this);
    m_list->setItemDelegate(m_delegate);
    // No selection and no edit triggers: the delegate's editorEvent handles clicks, and notes open
    // only through its explicit edit call.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSpacing(0);
    m_list->setContentsMargins(0, 6, 0, 6);
    m_list->setMouseTracking(true);
    // The filter catches Delete and Backspace on the list.
    m_list->installEventFilter(this);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack);

    connect(&store, &CompilationStore::compilationsChanged, this, &HighlightReelList::storeChanged);
    // Called once here so the correct page shows before the first store change.
    storeChanged();
}

HighlightReelList::~HighlightReelList()
{
    delete m_tagPopover;
    delete m_renamePopover;
}

bool HighlightReelList::showsEmptyState() const
{
    return m_stack->currentIndex() == 0;
}

void HighlightReelList::storeChanged()
{
    m_model->storeChanged();
    // Page 0 (empty state) when the store has no reels, page 1 (the list) otherwise.
    m_stack->setCurrentIndex(m_store.compilations().empty() ? 0 : 1);
    // A tag popover whose reel has disappeared is closed. Otherwise it is rebuilt so its
    // checkmarks and Clear All button follow the store, for example right after a swatch toggled a
    // tag.
    if (m_taggingID && !m_store.compilation(*m_taggingID))
        closeTagPopover();
    else if (m_tagPopover)
        rebuildTagPopover();
}

void HighlightReelList::newCompilation()
{
    // The new reel is opened right away through openRequested.
    const Compilation created = m_store.createCompilation(QStringLiteral("Untitled Compilation"));
    emit openRequested(created);
}

void HighlightReelList::openCompilation(const QUuid &id)
{
    // A click while this reel's note is being typed belongs to the note.
    if (m_focusedNoteID == id)
        return;
    // An id the store no longer has opens nothing.
    if (const Compilation *c = m_store.compilation(id))
        emit openRequested(*c);
}

void HighlightReelList::deleteCompilations(const QList<int> &rows)
{
    // Ids are gathered before any deletion, because each deletion renumbers the rows. Example:
    // deleting rows {0, 1} one by one would remove row 0 and then the old row 2.
    std::vector<QUuid> ids;
    for (int row : rows)
        if (const Compilation *c = m_model->compilation(row))
            ids.push_back(c->id);
    for (const QUuid &id : ids)
        m_store.deleteCompilation(id);
}

void HighlightReelList::closeTagPopover()
{
    // The id is cleared before hiding; the Hide event the filter then sees would clear it as well.
    m_taggingID.reset();
    if (m_tagPopover) {
        m_tagPopover->hide();
        // deleteLater defers destruction to the event loop instead of deleting the frame
        // immediately.
        m_tagPopover->deleteLater();
    }
}

void HighlightReelList::showTagPopover(const QUuid &id)
{
    // Any earlier tag popover is closed first, so only one is open at a time.
    closeTagPopover();
    m_taggingID = id;
    m_tagPopover = new QFrame(this, Qt::Popup);
    m_tagPopover->setObjectName(QStringLiteral("tagPopover"));
    m_tagPopover->setFrameShape(QFrame::StyledPanel);
    rebuildTagPopover();
    m_tagPopover->installEventFilter(this);
    // Sized to its content before being positioned, so the on-screen placement uses the final
    // size.
    sheetfit::sizeToContent(m_tagPopover);
    sheetfit::moveOnScreen(m_tagPopover, popoverAnchor(id, highlightreelrows::Hit::tag), this);
    m_tagPopover->show();
}

QPoint HighlightReelList::popoverAnchor(const QUuid &id, highlightreelrows::Hit button) const
{
    // Below the button that opened it, as a popover hangs from its control.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const Compilation *c = m_model->compilation(row);
        if (!c || c->id != id)
            continue;
        const QModelIndex index = m_model->index(row);
        // Scrolls the row into view so the visualRect used for the anchor is on screen.
        m_list->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(m_list->viewport());
        option.rect = m_list->visualRect(index);
        const QRect rect = highlightreelrows::buttonRect(m_delegate->layoutFor(option, *c), button);
        // The anchor is 4 pixels below the button's bottom-left corner, in global coordinates.
        return m_list->viewport()->mapToGlobal(rect.bottomLeft() + QPoint(0, 4));
    }
    // If the reel is not in the list, the anchor falls back to a fixed point near this widget's
    // top-left.
    return mapToGlobal(QPoint(12, 40));
}

void HighlightReelList::rebuildTagPopover()
{
    if (!m_tagPopover || !m_taggingID)
        return;
    const Compilation *c = m_store.compilation(*m_taggingID);
    if (!c)
        return;
    // The popover is rebuilt from scratch: its old layout and direct child widgets are deleted
    // before new ones are made.
    delete m_tagPopover->layout();
    qDeleteAll(m_tagPopover->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    auto *layout = new QVBoxLayout(m_tagPopover);
    layout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Tags"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    const QUuid id = *m_taggingID;
    for (const EventTag &tag : EventTag::allCases()) {
        auto *swatch = new QToolButton;
        swatch->setObjectName(QStringLiteral("swatch-") + tag.rawValue());
        swatch->setAutoRaise(true);
        swatch->setToolTip(tag.finderColorName());
        swatch->setCheckable(true);
        swatch->setChecked(c->tags.contains(tag));
        // 40 by 40 pixels at ratio 2 gives a 20 by 20 logical icon. The dot fills it, and a
        // checkmark is centred in a 10 by 10 square when the tag is set.
        QPixmap dot(40, 40);
        dot.setDevicePixelRatio(2);
        dot.fill(Qt::transparent);
        {
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tag.color());
            painter.drawEllipse(QRectF(0, 0, 20, 20));
            if (c->tags.contains(tag))
                Symbols::icon(u"checkmark").paint(&painter, QRect(5, 5, 10, 10));
        }
        swatch->setIcon(QIcon(dot));
        swatch->setIconSize(QSize(20, 20));
        // A swatch only toggles the tag in the store. The resulting change comes back through
        // storeChanged, which rebuilds the popover with the new check state.
        connect(swatch, &QToolButton::clicked, this, [this, tag, id] { m_store.toggleTag(tag, id); });
        row->addWidget(swatch);
    }
    layout->addLayout(row);
    // Clear All appears only while the reel has at least one tag.
    if (!c->tags.isEmpty()) {
        auto *clear = new QPushButton(QStringLiteral("Clear All"));
        clear->setObjectName(QStringLiteral("clearAll"));
        connect(clear, &QPushButton::clicked, this, [this, id] { m_store.clearTags(id); });
        layout->addWidget(clear, 0, Qt::AlignLeft);
    }
    // Resized after every rebuild, since the Clear All button comes and goes.
    m_tagPopover->adjustSize();
}

void HighlightReelList::showRenamePopover(const QUuid &id)
{
    // A reel the store no longer has opens no popover.
    const Compilation *c = m_store.compilation(id);
    if (!c)
        return;
    // Any earlier rename popover is closed first.
    cancelRename();
    // m_renameText holds the edited name until Return or Save commits it; Cancel or a closed
    // popover leaves the store's name unchanged.
    m_renameText = c->name;
    m_renamingID = id;
    m_renamePopover = new QFrame(this, Qt::Popup);
    m_renamePopover->setObjectName(QStringLiteral("renamePopover"));
    m_renamePopover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(m_renamePopover);
    layout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Rename Highlight Reel"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto *field = new QLineEdit(m_renameText);
    field->setObjectName(QStringLiteral("renameField"));
    field->setPlaceholderText(QStringLiteral("Highlight reel name"));
    field->setMinimumWidth(200);
    // textEdited fires only for user edits, so the initial text set above does not pass through
    // it.
    connect(field, &QLineEdit::textEdited, this, &HighlightReelList::setCompilationRenameText);
    connect(field, &QLineEdit::returnPressed, this, [this, id] { commitCompilationRename(id); });
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("renameCancel"));
    auto *save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("renameSave"));
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &HighlightReelList::cancelRename);
    connect(save, &QPushButton::clicked, this, [this, id] { commitCompilationRename(id); });
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(save);
    layout->addLayout(buttons);
    m_renamePopover->installEventFilter(this);
    sheetfit::sizeToContent(m_renamePopover);
    sheetfit::moveOnScreen(m_renamePopover, popoverAnchor(id, highlightreelrows::Hit::rename), this);
    m_renamePopover->show();
    // Focus is given after show so the field is ready for typing at once.
    field->setFocus();
}

void HighlightReelList::setCompilationRenameText(const QString &text)
{
    m_renameText = text;
}

void HighlightReelList::commitCompilationRename(const QUuid &id)
{
    // Exactly as typed: not trimmed, and an empty name is a name too.
    m_store.rename(id, m_renameText);
    // The popover is closed after the store has been updated.
    cancelRename();
}

void HighlightReelList::cancelRename()
{
    m_renamingID.reset();
    if (m_renamePopover) {
        m_renamePopover->hide();
        m_renamePopover->deleteLater();
    }
}

bool HighlightReelList::eventFilter(QObject *watched, QEvent *event)
{
    // A popover the platform closes (a click outside, Esc) clears its identifier.
    if (event->type() == QEvent::Hide) {
        // This also fires when this class hides a popover itself; the reset is then a repeat.
        if (watched == m_tagPopover)
            m_taggingID.reset();
        else if (watched == m_renamePopover)
            m_renamingID.reset();
    }
    // The list's delete action: Delete or Backspace on the current row.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Skipped while the current row has an open editor, which indexWidget returns, so
        // Backspace meant for a note never deletes the reel.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && m_list->currentIndex().isValid() &&
            !m_list->indexWidget(m_list->currentIndex())) {
            deleteCompilations({m_list->currentIndex().row()});
            // The key is consumed so the list does not handle it again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
