/*
 * Builds the event header widget from an EventHeaderModel and routes each click to the public
 * callbacks. setModel pushes the model's values into the buttons and refreshes the tag popover if
 * it is showing. The event menu is rebuilt from m_model each time it is about to show, and its
 * actions dispatch by id through performEventCommand to the same callbacks and popovers the
 * buttons use. Both popovers are built lazily on first open and held through QPointer. The rename
 * popover reports opening from openRenamePopover and closing from its hideEvent.
 */
#include "ui/viewer/EventHeader.h"

#include "platform/drawing/Symbols.h"
#include "ui/common/SheetFit.h"
#include "ui/viewer/TagButton.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// The secondary label colour at alpha 153 of 255, used as the default tint of symbol icons.
const QColor kSecondary(235, 235, 245, 153);

QIcon symbolIcon(const QString &name, double size, const QColor &colour = kSecondary)
{
    // Renders the symbol tinted at scale 2.0; when the cache gives a null image, the untinted
    // Symbols::icon is used instead.
    const QImage image = Symbols::cachedTinted(name, size, Symbols::Weight::regular, colour, 2.0);
    return image.isNull() ? Symbols::icon(name) : QIcon(QPixmap::fromImage(image));
}

QFont headline(const QFont &base)
{
    QFont f = base;
    // A pixel size fixed at 13 rather than following the base font's size.
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    return f;
}

// Closes with a click outside like any popup and tells its owner so the flag follows.
class Popover : public QFrame
{
  public:
    // With Qt::Popup, Qt hides the frame on a click outside it. closed runs on every hide; nullptr
    // means nothing is reported.
    Popover(QWidget *owner, std::function<void()> closed)
        : QFrame(owner, Qt::Popup | Qt::FramelessWindowHint), m_closed(std::move(closed))
    {
        setObjectName(QStringLiteral("Popover"));
        setAttribute(Qt::WA_StyledBackground);
        // The object-name selector limits the frame style to the popover itself, while the QLabel
        // rule reaches every label inside it.
        setStyleSheet(
            QStringLiteral("#Popover { background: #2c2c2e; border: 1px solid rgba(255,255,255,0.12);"
                           " border-radius: 8px; } QLabel { color: #ebebf5; }"));
    }

    // Below the button it belongs to, centred on it.
    void showBelow(QWidget *anchor)
    {
        // Sized first, so width() below is the final width used for centring.
        sheetfit::sizeToContent(this);
        // The anchor's bottom centre plus a 6 px gap, in global coordinates. For example, a 40 ×
        // 24 button maps its local point (20, 30).
        const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 6));
        // Shifting left by half the popover's width centres it under the anchor; the anchor goes
        // to moveOnScreen with that position.
        sheetfit::moveOnScreen(this, QPoint(bottom.x() - width() / 2, bottom.y()), anchor);
        show();
    }

  protected:
    void hideEvent(QHideEvent *event) override
    {
        // The base handler runs first, then the owner hears of any hide: Cancel, Save, Return or a
        // click outside.
        QFrame::hideEvent(event);
        if (m_closed)
            m_closed();
    }

  private:
    std::function<void()> m_closed;
};

} // namespace

EventHeader::EventHeader(QWidget *parent) : QFrame(parent)
{
    // The stylesheet selectors below match this object name, so their rules reach only this
    // capsule and the tool buttons inside it.
    setObjectName(QStringLiteral("EventHeaderCapsule"));
    setAttribute(Qt::WA_StyledBackground);
    // The capsule: a rounded rectangle of radius 8 in the faint fill of grouped controls.
    setStyleSheet(QStringLiteral(
        "#EventHeaderCapsule { background: rgba(255,255,255,0.06); border-radius: 8px; }"
        " #EventHeaderCapsule QToolButton { border: none; background: transparent; color: #ebebf5; }"
        " #EventHeaderCapsule QToolButton:hover { background: rgba(255,255,255,0.06); border-radius: 6px; }"
        " #EventHeaderCapsule QToolButton::menu-indicator { image: none; width: 0; }"));
    // Zero margins and spacing, so the button paddings and dividers alone set the gaps.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_tagButton = new QToolButton(this);
    m_tagButton->setToolTip(QStringLiteral("Tag event"));
    m_tagButton->setFocusPolicy(Qt::NoFocus);
    m_tagButton->setStyleSheet(QStringLiteral("padding: 5px 8px 5px 10px;"));
    connect(m_tagButton, &QToolButton::clicked, this, &EventHeader::openTagPopover);
    row->addWidget(m_tagButton);
    row->addWidget(divider());

    m_nameButton = new QToolButton(this);
    m_nameButton->setFont(headline(font()));
    m_nameButton->setFocusPolicy(Qt::NoFocus);
    m_nameButton->setStyleSheet(QStringLiteral("padding: 5px 12px;"));
    connect(m_nameButton, &QToolButton::clicked, this, &EventHeader::openRenamePopover);
    row->addWidget(m_nameButton);
    m_momentsLabel = new QLabel(this);
    m_momentsLabel->setTextFormat(Qt::PlainText);
    m_momentsLabel->setStyleSheet(QStringLiteral("color: rgba(235,235,245,0.6); padding: 0 12px 0 0;"));
    m_momentsLabel->setToolTip(QStringLiteral("Moments found in the telemetry"));
    // Stays hidden until setModel gives a non-empty momentsText.
    m_momentsLabel->hide();
    row->addWidget(m_momentsLabel);
    // The moments made into a highlight reel, right where the count says there are some.
    m_draftReel = new QToolButton(this);
    m_draftReel->setIcon(symbolIcon(QStringLiteral("film.stack"), 13, QColor(10, 132, 255)));
    m_draftReel->setIconSize(QSize(13, 13));
    m_draftReel->setToolTip(QStringLiteral("Draft Reel from Moments"));
    m_draftReel->setAccessibleName(QStringLiteral("Draft Reel from Moments"));
    m_draftReel->setFocusPolicy(Qt::NoFocus);
    m_draftReel->setStyleSheet(QStringLiteral("padding: 5px 10px 5px 0;"));
    // Stays hidden until setModel finds draftReelButtonShown true.
    m_draftReel->hide();
    // The callbacks may be unset, so each handler checks before calling.
    connect(m_draftReel, &QToolButton::clicked, this, [this] {
        if (onDraftReelFromMoments)
            onDraftReelFromMoments();
    });
    row->addWidget(m_draftReel);
    row->addWidget(divider());

    m_renameFolder = new QToolButton(this);
    m_renameFolder->setIcon(symbolIcon(QStringLiteral("pencil.and.outline"), 13));
    m_renameFolder->setIconSize(QSize(13, 13));
    m_renameFolder->setToolTip(QStringLiteral("Rename Folder to Match Event"));
    m_renameFolder->setFocusPolicy(Qt::NoFocus);
    m_renameFolder->setStyleSheet(QStringLiteral("padding: 5px 8px;"));
    connect(m_renameFolder, &QToolButton::clicked, this, [this] {
        if (onRenameFolder)
            onRenameFolder();
    });
    row->addWidget(m_renameFolder);
    // Kept as a member so setModel can hide it together with the rename-folder button; the other
    // dividers always show.
    m_renameFolderDivider = divider();
    row->addWidget(m_renameFolderDivider);

    m_remove = new QToolButton(this);
    m_remove->setIcon(symbolIcon(QStringLiteral("trash"), 13));
    m_remove->setIconSize(QSize(13, 13));
    m_remove->setToolTip(QStringLiteral("Remove or delete event"));
    m_remove->setFocusPolicy(Qt::NoFocus);
    // InstantPopup makes a press open the remove menu at once instead of needing a separate arrow.
    m_remove->setPopupMode(QToolButton::InstantPopup);
    m_remove->setStyleSheet(QStringLiteral("padding: 5px 10px 5px 8px;"));
    m_removeMenu = new QMenu(m_remove);
    m_removeMenu->addAction(Symbols::icon(u"xmark.bin"), QStringLiteral("Remove from Library"), this, [this] {
        if (onRemoveFromLibrary)
            onRemoveFromLibrary();
    });
    m_removeMenu->addAction(Symbols::icon(u"trash"), QStringLiteral("Delete from Disk"), this, [this] {
        if (onDeleteFromDisk)
            onDeleteFromDisk();
    });
    m_remove->setMenu(m_removeMenu);
    row->addWidget(m_remove);

    m_eventMenu = new QMenu(this);
    m_eventMenu->setObjectName(QStringLiteral("EventMenu"));
    // Built from the model as it opens: no action is replaced while one of them runs.
    connect(m_eventMenu, &QMenu::aboutToShow, this, &EventHeader::fillEventMenu);

    // Starts from an empty model: no tags, so the tag symbol shows, and an empty name, which
    // sanitises to empty, so the rename-folder button is hidden.
    setModel(EventHeaderModel::make({}, QString(), QString()));
}

EventHeader::~EventHeader()
{
    // The popovers are windows of their own; they go with the header, quietly.
    onRenamingChanged = nullptr;
    // A QPointer reads null once its frame is gone, and deleting null does nothing, so unbuilt or
    // already deleted popovers are fine here.
    for (QFrame *p : {m_tagPopover.data(), m_renamePopover.data()})
        delete p;
}

QFrame *EventHeader::divider()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    // A 1 × 14 px vertical rule.
    line->setFixedSize(1, 14);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.18); border: none;"));
    return line;
}

QPixmap EventHeader::tagLabel(const std::vector<EventTag> &dots, qreal scale)
{
    if (dots.empty()) {
        // With no tags, the label is the tag symbol at 13 px in the secondary tint, rendered at
        // the given scale.
        const QImage image = Symbols::cachedTinted(u"tag", 13, Symbols::Weight::regular, kSecondary, scale);
        return QPixmap::fromImage(image);
    }
    // n dots of 9 px with 3 px gaps between them. For example, 3 dots give 27 + 6 = 33 px.
    const int width = int(dots.size()) * 9 + (int(dots.size()) - 1) * 3;
    // Allocated in device pixels; the device pixel ratio set next keeps its logical size at width
    // × 13.
    QImage image(QSize(width, 13) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    qreal x = 0;
    for (const EventTag tag : dots) {
        p.setBrush(tag.color());
        // Each dot sits 2 px from the top, centred in the 13 px row (2 + 9 + 2). The 12 px step is
        // a 9 px dot plus a 3 px gap.
        p.drawEllipse(QRectF(x, 2, 9, 9));
        x += 12;
    }
    return QPixmap::fromImage(image);
}

void EventHeader::setModel(const EventHeaderModel &model)
{
    m_model = model;
    // Rendered at the widget's device pixel ratio. The icon size comes from the device-independent
    // size so the label shows at its logical size.
    const QPixmap label = tagLabel(model.labelDots, devicePixelRatioF());
    m_tagButton->setIcon(QIcon(label));
    m_tagButton->setIconSize(label.deviceIndependentSize().toSize());
    m_nameButton->setText(model.eventName);
    m_momentsLabel->setText(model.momentsText);
    m_momentsLabel->setVisible(!model.momentsText.isEmpty());
    m_draftReel->setVisible(model.draftReelButtonShown());
    m_renameFolder->setVisible(model.renameFolderShown);
    m_renameFolderDivider->setVisible(model.renameFolderShown);
    // Only a visible popover is refreshed here; a hidden one is refreshed by openTagPopover before
    // it shows.
    if (m_tagPopover && m_tagPopover->isVisible())
        refreshTagPopover();
}

void EventHeader::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted so the event does not travel on to the parent widget.
    openEventMenu(event->globalPos());
    event->accept();
}

void EventHeader::openEventMenu(const QPoint &globalPos)
{
    m_eventMenu->popup(globalPos);
}

void EventHeader::fillEventMenu()
{
    // clear drops the previous actions and their connections, so each opening connects every
    // action exactly once.
    m_eventMenu->clear();
    for (const MenuNode &node : m_model.eventMenu()) {
        if (node.kind == MenuNode::Kind::separator) {
            m_eventMenu->addSeparator();
            continue;
        }
        QAction *action = m_eventMenu->addAction(Symbols::icon(node.symbol), node.title);
        // The id doubles as the object name, so an action can be found by id with findChild.
        action->setObjectName(node.id);
        action->setEnabled(node.enabled);
        connect(action, &QAction::triggered, this, [this, id = node.id] { performEventCommand(id); });
    }
}

void EventHeader::performEventCommand(const QString &id)
{
    // Unset callbacks are skipped, and an unknown id matches no branch and does nothing.
    auto run = [](const std::function<void()> &callback) {
        if (callback)
            callback();
    };
    if (id == EventHeaderModel::tagsId)
        openTagPopover();
    else if (id == EventHeaderModel::renameId)
        openRenamePopover();
    else if (id == EventHeaderModel::renameFolderId)
        run(onRenameFolder);
    else if (id == EventHeaderModel::draftReelId)
        run(onDraftReelFromMoments);
    else if (id == EventHeaderModel::removeId)
        run(onRemoveFromLibrary);
    else if (id == EventHeaderModel::deleteId)
        run(onDeleteFromDisk);
}

void EventHeader::openTagPopover()
{
    if (!m_tagPopover)
        buildTagPopover();
    refreshTagPopover();
    // The cast holds because m_tagPopover is only ever set to the Popover made in buildTagPopover.
    static_cast<Popover *>(m_tagPopover.data())->showBelow(m_tagButton);
}

void EventHeader::buildTagPopover()
{
    // No close callback: closing the tag popover is not reported.
    auto *pop = new Popover(this, nullptr);
    m_tagPopover = pop;
    auto *column = new QVBoxLayout(pop);
    column->setSpacing(8);
    column->setContentsMargins(12, 12, 12, 12);
    auto *title = new QLabel(QStringLiteral("Tags"), pop);
    title->setFont(headline(font()));
    column->addWidget(title);
    auto *tags = new QWidget(pop);
    m_tagRow = new QHBoxLayout(tags);
    m_tagRow->setContentsMargins(0, 0, 0, 0);
    m_tagRow->setSpacing(6);
    // One button per tag in allCases order, each starting off. refreshTagPopover later sets them
    // by index, so this order must match popoverTags.
    for (const EventTag tag : EventTag::allCases()) {
        auto *b = new TagButton(tag, false, tags);
        // A click only reports the tag; the button's new state arrives through a later setModel.
        connect(b, &TagButton::clicked, this, [this, tag] {
            if (onToggleTag)
                onToggleTag(tag);
        });
        m_tagRow->addWidget(b);
    }
    column->addWidget(tags);
    m_clearAll = new QPushButton(QStringLiteral("Clear All"), pop);
    QFont caption = font();
    caption.setPixelSize(10);
    m_clearAll->setFont(caption);
    m_clearAll->setFlat(true);
    m_clearAll->setFocusPolicy(Qt::NoFocus);
    m_clearAll->setStyleSheet(QStringLiteral("color: #0a84ff; text-align: left; padding: 0;"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        if (onClearTags)
            onClearTags();
    });
    column->addWidget(m_clearAll, 0, Qt::AlignLeft);
}

void EventHeader::refreshTagPopover()
{
    const QList<TagButton *> buttons = popoverTagButtons();
    // Pairs buttons and model entries by position and stops at the shorter list, so a count
    // mismatch leaves the extra buttons untouched.
    for (size_t i = 0; i < m_model.popoverTags.size() && i < size_t(buttons.size()); ++i)
        buttons[qsizetype(i)]->setOn(m_model.popoverTags[i].second);
    m_clearAll->setVisible(m_model.clearAllShown);
    // A visible popover resizes as Clear All appears or goes; a hidden one is sized by showBelow
    // when it opens.
    if (m_tagPopover->isVisible())
        m_tagPopover->adjustSize();
}

QList<TagButton *> EventHeader::popoverTagButtons() const
{
    QList<TagButton *> out;
    // m_tagRow is null until the tag popover is built, which gives an empty list. Layout items
    // that are not TagButtons are skipped.
    if (m_tagRow)
        for (int i = 0; i < m_tagRow->count(); ++i)
            if (auto *b = qobject_cast<TagButton *>(m_tagRow->itemAt(i)->widget()))
                out.append(b);
    return out;
}

void EventHeader::openRenamePopover()
{
    if (!m_renamePopover)
        buildRenamePopover();
    // The field starts from the name shown, every time the popover opens.
    m_renameField->setText(m_model.eventName);
    // Selecting all makes typing replace the whole name.
    m_renameField->selectAll();
    // Opening is reported before showing; closing is reported later by the popover's hideEvent.
    if (onRenamingChanged)
        onRenamingChanged(true);
    static_cast<Popover *>(m_renamePopover.data())->showBelow(m_nameButton);
    // Focus is given after show, once the popover window exists on screen.
    m_renameField->setFocus(Qt::PopupFocusReason);
}

void EventHeader::buildRenamePopover()
{
    auto *pop = new Popover(this, [this] {
        if (onRenamingChanged)
            onRenamingChanged(false);
    });
    m_renamePopover = pop;
    auto *column = new QVBoxLayout(pop);
    column->setSpacing(8);
    column->setContentsMargins(12, 12, 12, 12);
    auto *title = new QLabel(QStringLiteral("Rename Event"), pop);
    title->setFont(headline(font()));
    column->addWidget(title, 0, Qt::AlignHCenter);
    m_renameField = new QLineEdit(pop);
    m_renameField->setPlaceholderText(QStringLiteral("Event name"));
    m_renameField->setMinimumWidth(220);
    connect(m_renameField, &QLineEdit::returnPressed, this, &EventHeader::commitRename);
    column->addWidget(m_renameField);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), pop);
    cancel->setAutoDefault(false);
    // Cancel only hides the popover. The hide reports the close, and nothing is committed.
    connect(cancel, &QPushButton::clicked, pop, &QWidget::hide);
    auto *save = new QPushButton(QStringLiteral("Save"), pop);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &EventHeader::commitRename);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(save);
    column->addLayout(buttons);
}

void EventHeader::commitRename()
{
    const QString text = m_renameField->text();
    // The text is read before hiding. Hiding reports onRenamingChanged(false) before
    // onCommitRename runs.
    m_renamePopover->hide();
    if (onCommitRename)
        onCommitRename(text);
}
