/*
 * Implements the tag and rename popovers as Qt::Popup frames that delete themselves on close and
 * keep no state of their own beyond the event id. Every click goes to LibraryWindowController, and
 * the tag popover redraws its swatches from the controller each time it signals changed. Hiding
 * either popover, including by a click outside, tells the controller that tagging or renaming of
 * this event has ended.
 */
#include "ui/library/LibraryPopovers.h"

#include "library/LibraryViewModel.h"
#include "platform/drawing/Symbols.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/LibraryWindowController.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// A round swatch of the tag's colour with an optional white symbol on it.
class SwatchButton : public QToolButton
{
  public:
    SwatchButton(const TagSwatch &swatch, QWidget *parent) : QToolButton(parent), m_swatch(swatch)
    {
        setFixedSize(22, 22);
        setToolTip(swatch.help);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_swatch.tag.color());
        // A 20-pixel disc inset by 1 in the 22-pixel button; a symbol other than checkmark or
        // minus draws nothing on it.
        p.drawEllipse(QRectF(1, 1, 20, 20));
        if (m_swatch.symbol == QLatin1String("checkmark")) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(6.5, 11.5), QPointF(9.5, 14.5), QPointF(15.5, 7.5)}));
        } else if (m_swatch.symbol == QLatin1String("minus")) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(7, 11), QPointF(15, 11));
        }
    }

  private:
    TagSwatch m_swatch;
};

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text, so event names and titles are never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
} // namespace

TagMenuPopover::TagMenuPopover(LibraryWindowController &controller, const QString &eventID, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_controller(controller), m_eventID(eventID), m_layout(new QVBoxLayout(this))
{
    setFrameShape(QFrame::StyledPanel);
    // With WA_DeleteOnClose every close, including rebuild's own, deletes the popover.
    setAttribute(Qt::WA_DeleteOnClose);
    m_layout->setContentsMargins(12, 10, 12, 10);
    rebuild();
    connect(&controller, &LibraryWindowController::changed, this, &TagMenuPopover::rebuild);
}

void TagMenuPopover::rebuild()
{
    std::optional<ClipModel> clip;
    if (!isBatch()) {
        // Single mode finds the event in the current model by id; if it is gone, the popover
        // closes itself.
        for (const ClipModel &c : m_controller.model().clips())
            if (c.id == m_eventID)
                clip = c;
        if (!clip) {
            close();
            return;
        }
    }
    // The menu is re-read on every change, and each lambda below copies the clip and swatch as
    // they were at this rebuild.
    const TagMenu menu = clip ? m_controller.tagMenu(*clip) : m_controller.batchTagMenu();
    // Rebuilt from inside a swatch's own click: delete the old content later.
    if (m_content) {
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel *title = plainLabel(menu.title, m_content);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    for (const TagSwatch &swatch : menu.swatches) {
        auto *button = new SwatchButton(swatch, m_content);
        // The object name is "swatch-" plus the tag's raw value, so each swatch can be found by
        // name.
        button->setObjectName(QStringLiteral("swatch-") + swatch.tag.rawValue());
        // A click toggles one event's tag, or in batch mode hands the controller the tag and
        // whether all events had it.
        connect(button, &QToolButton::clicked, this, [this, swatch, clip] {
            if (clip)
                m_controller.toggleTag(swatch.tag, *clip);
            else
                m_controller.applyBatchTag(swatch.tag, swatch.allHave);
        });
        row->addWidget(button);
    }
    column->addLayout(row);
    if (menu.showClearAll) {
        auto *clear = new QPushButton(QStringLiteral("Clear All"), m_content);
        clear->setFlat(true);
        clear->setObjectName(QStringLiteral("clearAll"));
        connect(clear, &QPushButton::clicked, this, [this, clip] {
            if (clip)
                m_controller.clearTags(*clip);
            else
                m_controller.clearBatchTags();
        });
        column->addWidget(clear, 0, Qt::AlignLeft);
    }
    m_layout->addWidget(m_content);
    // adjustSize refits the frame, since Clear All comes and goes.
    adjustSize();
}

void TagMenuPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (isBatch()) {
        // Clears the picker flag only while it is still set, so a hide after the controller
        // already closed the picker changes nothing.
        if (m_controller.showBatchTagPicker())
            m_controller.setShowBatchTagPicker(false);
    } else if (m_controller.taggingClipID() == m_eventID) {
        m_controller.endTagging();
    }
}

RenamePopover::RenamePopover(LibraryWindowController &controller, const QString &eventID, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_controller(controller), m_eventID(eventID), m_field(new QLineEdit(this))
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    QLabel *title = plainLabel(QStringLiteral("Rename Event"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    m_field->setPlaceholderText(QStringLiteral("Event name"));
    m_field->setMinimumWidth(200);
    // The field starts from the controller's text, fully selected so typing replaces it.
    m_field->setText(controller.renamingText());
    m_field->selectAll();
    // textEdited fires on user edits only, so the setText above does not echo back into the
    // controller.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &t) { m_controller.setRenamingText(t); });
    // Return in the field and Save both commit through the controller.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_controller.commitRename(); });
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { m_controller.cancelRename(); });
    connect(save, &QPushButton::clicked, this, [this] { m_controller.commitRename(); });
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(save);
    column->addLayout(buttons);
    m_field->setFocus();
}

void RenamePopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // A click outside closes without saving.
    if (m_controller.renamingClipID() == m_eventID)
        m_controller.cancelRename();
}
