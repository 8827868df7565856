/*
 * A widget that paints the reel's clip list from a ReelClipListLayout and turns mouse,
 * drag-and-drop, context-menu and tooltip events into calls on the CompilationEditorController.
 * rebuild copies the controller's compilation and derives two layouts from it: the timeline
 * layout, for the transition lengths actually shown, and the list layout. It then hands the clips
 * to the frame cache, whose thumbnailChanged signal repaints just that clip's thumbnail. Painting
 * and hit testing both take parts from rowParts and pickerParts of the same rectangles, with
 * picker rows inset by 20 and 2. A press on a row's handle arms a drag whose text is the clip id,
 * and drops resolve their slot from y.
 */
#include "ui/highlights/ReelClipListView.h"

#include "platform/drawing/Symbols.h"
#include "ui/common/Contrast.h"
#include "ui/highlights/CompilationEditorController.h"
#include "ui/highlights/ReelClipFrameCache.h"
#include "ui/highlights/ReelEditorText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace
{
using Kind = ReelClipListLayout::Kind;

// WindowText at the given alpha, used for fills and hairlines laid over the window.
QColor reelListTone(const QPalette &palette, double alpha)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(alpha);
    return c;
}

// A text's or glyph's tone as it reads: moved as far off `surface` (the window's colour under
// `under`'s tone) as text must be.
QColor reelListInk(const QPalette &palette, double alpha, double under = 0)
{
    // The surface is the window colour with the `under` tone laid on it. The default of 0 leaves
    // the plain window colour.
    const QColor surface = contrast::over(reelListTone(palette, under), palette.color(QPalette::Window));
    return contrast::readable(reelListTone(palette, alpha), surface);
}

void drawReelGlyph(QPainter &painter, const QString &symbol, const QRect &box, double points,
                   const QColor &colour)
{
    // The density of what is painted on: the screen's, or an image's the list is rendered into.
    const QPaintDevice *target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    const double scale = target ? target->devicePixelRatioF() : 1.0;
    // A tint keeps the glyph opaque (it is laid on where the glyph already covers), so the
    // colour's own alpha is drawn as the painter's opacity: a faint colour gives a faint glyph.
    QColor solid = colour;
    solid.setAlphaF(1.0);
    const QImage glyph = Symbols::cachedTinted(symbol, points, Symbols::Weight::regular, solid, scale);
    if (glyph.isNull())
        return;
    // The glyph's size is converted to logical units through its own pixel ratio, then centred in
    // the box with a half-pixel offset.
    const QSizeF size = QSizeF(glyph.size()) / glyph.devicePixelRatio();
    const QPointF at(box.center().x() - size.width() / 2 + 0.5, box.center().y() - size.height() / 2 + 0.5);
    const double opacity = painter.opacity();
    // The painter's opacity is scaled by the colour's alpha and restored afterwards, so later
    // drawing is unaffected. For example, opacity 1 with alpha 0.6 draws the glyph at 0.6.
    painter.setOpacity(opacity * colour.alphaF());
    painter.drawImage(QRectF(at, size), glyph);
    painter.setOpacity(opacity);
}

// Returns null for any index outside 0 to size−1, so callers skip items that have no matching
// clip.
const CompilationClip *reelClipAt(const Compilation &reel, int index)
{
    return index >= 0 && index < static_cast<int>(reel.clips.size()) ? &reel.clips[index] : nullptr;
}
} // namespace

ReelClipListView::ReelClipListView(CompilationEditorController &controller, ReelClipFrameCache &frames,
                                   QWidget *parent)
    : QWidget(parent), m_controller(controller), m_frames(frames)
{
    // Mouse tracking delivers move events without a pressed button, which the thumbnail hover
    // needs.
    setAcceptDrops(true);
    setMouseTracking(true);
    connect(&frames, &ReelClipFrameCache::thumbnailChanged, this, [this](const QUuid &id) {
        // A clip that is not in the current reel gives an empty rectangle, and then nothing is
        // repainted.
        const QRect r = thumbnailRect(id);
        if (!r.isEmpty())
            update(r);
    });
    // Runs once here so the layout and the frame cache are filled before the first paint.
    rebuild();
}

void ReelClipListView::rebuild()
{
    // m_reel and m_layout are set before setClips. setClips may emit thumbnailChanged at once, and
    // the connected slot measures the thumbnail rectangle from m_reel and m_layout.
    m_reel = m_controller.compilation();
    m_timeline = ReelTimelineLayout::make(m_reel);
    m_layout = ReelClipListLayout::make(static_cast<int>(m_reel.clips.size()), width());
    m_frames.setClips(m_reel.clips);
    // The widget cannot be squeezed below the full list height.
    setMinimumHeight(m_layout.height);
    updateGeometry();
    update();
}

QSize ReelClipListView::sizeHint() const
{
    return {640, m_layout.height};
}

void ReelClipListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Items span the width, so the layout is rebuilt for each new width.
    m_layout = ReelClipListLayout::make(static_cast<int>(m_reel.clips.size()), width());
}

QRect ReelClipListView::thumbnailRect(const QUuid &clipID) const
{
    // A linear search by id. The clip's index selects its row, and the thumbnail rectangle comes
    // from that row.
    for (size_t i = 0; i < m_reel.clips.size(); ++i)
        if (m_reel.clips[i].id == clipID)
            if (const auto *item = m_layout.find(Kind::clipRow, static_cast<int>(i)))
                return ReelClipListLayout::rowParts(item->rect).thumbnail;
    return {};
}

// ---- Painting ----

void ReelClipListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only items that meet the dirty rectangle are drawn, so an update of one thumbnail repaints
    // just the items it touches.
    const QRect dirty = event->rect();
    const auto hover = m_controller.hoverTargetOffset();
    for (const auto &item : m_layout.items) {
        if (!item.rect.intersects(dirty))
            continue;
        switch (item.kind) {
        case Kind::intro:
            paintEdgeRow(painter, item.rect, QStringLiteral("INTRO"), m_reel.introTransition,
                         shownLength(Kind::intro, 0));
            break;
        case Kind::outro:
            paintEdgeRow(painter, item.rect, QStringLiteral("OUTRO"), m_reel.outroTransition,
                         shownLength(Kind::outro, 0));
            break;
        case Kind::slot:
            // During a drag, the slot equal to the controller's hover target shows a 2-pixel
            // highlight line across its centre.
            if (hover && *hover == item.index)
                painter.fillRect(QRect(item.rect.left(), item.rect.center().y() - 1, item.rect.width(), 2),
                                 palette().color(QPalette::Highlight));
            break;
        case Kind::transition:
            if (const auto *clip = reelClipAt(m_reel, item.index))
                paintTransitionRow(painter, item.rect, *clip, shownLength(Kind::transition, item.index));
            break;
        case Kind::clipRow:
            if (const auto *clip = reelClipAt(m_reel, item.index))
                paintClipRow(painter, item.rect, *clip);
            break;
        case Kind::total: {
            QFont font = this->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            painter.setFont(font);
            painter.setPen(reelListInk(palette(), 0.6));
            const QString text =
                QStringLiteral("Total: ") + reeleditortext::formatDuration(m_reel.totalOutputDuration());
            painter.drawText(item.rect.adjusted(0, 4, -20, -8), Qt::AlignRight | Qt::AlignVCenter, text);
            break;
        }
        }
    }
}

// Draws the picker box with its glyph, label and chevron. When a frames rectangle exists, it also
// draws the shown length, which may be shorter than the set length, and the stepper.
void ReelClipListView::paintPicker(QPainter &painter, const ReelClipListLayout::PickerParts &parts,
                                   ClipTransition transition, double shown)
{
    painter.setPen(reelListTone(palette(), 0.25));
    painter.setBrush(reelListTone(palette(), 0.06));
    painter.drawRoundedRect(QRectF(parts.picker).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    const QColor text = palette().color(QPalette::WindowText);
    drawReelGlyph(painter, reeleditortext::transitionSymbol(transition),
                  QRect(parts.picker.left() + 4, parts.picker.top(), 16, parts.picker.height()), 11, text);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(parts.picker.adjusted(24, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     reeleditortext::transitionLabel(transition));
    painter.drawText(parts.picker.adjusted(0, 0, -5, 0), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("\u25BE"));
    // Cut transitions get no frames rectangle from pickerParts, so nothing more is drawn for them.
    if (parts.frames.isEmpty())
        return;
    QFont mono = font;
    mono.setPointSizeF(this->font().pointSizeF() * 0.8);
    mono.setStyleHint(QFont::Monospace);
    painter.setFont(mono);
    painter.setPen(reelListInk(palette(), 0.6));
    painter.drawText(parts.frames, Qt::AlignRight | Qt::AlignVCenter, reeleditortext::frameText(shown));
    painter.setPen(reelListTone(palette(), 0.3));
    painter.setBrush(Qt::NoBrush);
    // One rounded outline is drawn around both step buttons.
    painter.drawRoundedRect(QRectF(parts.stepDown.united(parts.stepUp)).adjusted(0.5, 2.5, -0.5, -2.5), 4, 4);
    painter.setPen(reelListInk(palette(), 0.8));
    painter.drawText(parts.stepDown, Qt::AlignCenter, QStringLiteral("\u2212"));
    painter.drawText(parts.stepUp, Qt::AlignCenter, QStringLiteral("+"));
}

void ReelClipListView::paintEdgeRow(QPainter &painter, const QRect &rect, const QString &caption,
                                    ClipTransition transition, double shown)
{
    // This inset must match the one in clickAt and toolTipAt, or the click areas would drift from
    // what is painted.
    const QRect inner = rect.adjusted(20, 2, -20, -2);
    const auto parts = ReelClipListLayout::pickerParts(inner, true, transition != ClipTransition::cut);
    painter.setPen(Qt::NoPen);
    painter.setBrush(reelListTone(palette(), 0.1));
    // The left hairline ends 10 before the caption. The right hairline starts 10 after the last
    // part, which is the step-up button, or the picker for a cut, and runs to the inner edge.
    painter.drawRect(QRect(inner.left(), parts.lineY, parts.caption.left() - 10 - inner.left(), 1));
    const int afterContent = (parts.stepUp.isEmpty() ? parts.picker.right() : parts.stepUp.right()) + 10;
    painter.drawRect(QRect(afterContent, parts.lineY, inner.right() - afterContent, 1));
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(font().pointSizeF() * 0.75);
    painter.setFont(bold);
    painter.setPen(reelListInk(palette(), 0.45));
    painter.drawText(parts.caption, Qt::AlignCenter, caption);
    paintPicker(painter, parts, transition, shown);
}

void ReelClipListView::paintTransitionRow(QPainter &painter, const QRect &rect, const CompilationClip &clip,
                                          double shown)
{
    const QRect inner = rect.adjusted(20, 2, -20, -2);
    const auto parts = ReelClipListLayout::pickerParts(inner, false, clip.transition != ClipTransition::cut);
    painter.setPen(Qt::NoPen);
    painter.setBrush(reelListTone(palette(), 0.1));
    // Without a caption, the left hairline ends 10 before the picker.
    painter.drawRect(QRect(inner.left(), parts.lineY, parts.picker.left() - 10 - inner.left(), 1));
    const int afterContent = (parts.stepUp.isEmpty() ? parts.picker.right() : parts.stepUp.right()) + 10;
    painter.drawRect(QRect(afterContent, parts.lineY, inner.right() - afterContent, 1));
    paintPicker(painter, parts, clip.transition, shown);
}

void ReelClipListView::paintClipRow(QPainter &painter, const QRect &rect, const CompilationClip &clip)
{
    painter.fillRect(rect, reelListTone(palette(), 0.025));
    const auto parts = ReelClipListLayout::rowParts(rect);
    // On the row's own faint fill.
    const QColor secondary = reelListInk(palette(), 0.6, 0.025);
    const QColor tertiary = reelListInk(palette(), 0.4, 0.025);
    drawReelGlyph(painter, QStringLiteral("line.3.horizontal"), parts.handle, 13, secondary);

    // Thumbnail, or the placeholder while it loads or when nothing could be read.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(parts.thumbnail), 6, 6);
    // save and restore confine the rounded clip path to the thumbnail drawing.
    painter.save();
    painter.setClipPath(shape);
    const std::optional<QImage> image = m_frames.thumbnail(clip.id);
    if (image && !image->isNull()) {
        // The image is scaled to cover the whole box, and the clip path crops what overflows. For
        // example, 640×480 into 112×63 scales by 0.175 to 112×84, centred with 10.5 cut off at the
        // top and bottom.
        const QSizeF fill =
            QSizeF(image->size()).scaled(parts.thumbnail.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(parts.thumbnail.center().x() - fill.width() / 2 + 0.5,
                            parts.thumbnail.center().y() - fill.height() / 2 + 0.5, fill.width(),
                            fill.height());
        painter.drawImage(target, *image);
    } else {
        // The placeholder appears both when no image is stored and when the stored image is null.
        painter.fillRect(parts.thumbnail, QColor(0, 0, 0, 89));
        drawReelGlyph(painter, QStringLiteral("film"), parts.thumbnail, 18, secondary);
    }
    painter.restore();
    // The faint outline is drawn after restore, so the clip path does not cut it.
    painter.setPen(QPen(QColor(255, 255, 255, 20), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(bold).elidedText(clip.displayName(), Qt::ElideMiddle, parts.name.width()));

    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    painter.setFont(caption);
    const QFontMetrics fm(caption);
    int x = parts.info.left();
    drawReelGlyph(painter, QStringLiteral("video.fill"), QRect(x, parts.info.top(), 14, parts.info.height()),
                  10, secondary);
    x += 16;
    // Each piece advances x by its text width plus a 6-pixel gap. The pieces are not clipped to
    // the info width.
    const auto drawPiece = [&](const QString &text, const QColor &colour) {
        painter.setPen(colour);
        const int w = fm.horizontalAdvance(text);
        painter.drawText(QRect(x, parts.info.top(), w + 1, parts.info.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        x += w + 6;
    };
    drawPiece(clip.cameraLabel, secondary);
    drawPiece(QStringLiteral("\u00B7"), tertiary);
    drawPiece(reeleditortext::formatDuration(clip.outputDuration()), secondary);
    drawPiece(QStringLiteral("\u00B7"), tertiary);
    drawPiece(reeleditortext::formatSourceTime(clip.inSeconds) + QStringLiteral(" \u2192 ") +
                  reeleditortext::formatSourceTime(clip.outSeconds),
              tertiary);

    const auto &table = reeleditortext::overlaySwitches();
    const QColor on = palette().color(QPalette::WindowText);
    const QColor off = reelListInk(palette(), 0.25, 0.025);
    // Each switch's glyph is drawn in full text colour when the clip field that the table entry
    // points to is true, and faint otherwise.
    for (size_t i = 0; i < table.size(); ++i)
        drawReelGlyph(painter, QString::fromLatin1(table[i].symbol), parts.switches[i], 14,
                      clip.*(table[i].field) ? on : off);
    drawReelGlyph(painter, QStringLiteral("xmark.circle.fill"), parts.remove, 16, secondary);
}

// ---- Input ----

bool ReelClipListView::clickAt(QPoint point)
{
    // Returns true only when a control took the click.
    const auto *item = m_layout.itemAt(point);
    if (!item)
        return false;
    CompilationEditorController &c = m_controller;
    // A step down starts from the length shown (a transition held short by its clips gets
    // shorter at once); a step up from the length set.
    const auto pickerClick = [&](const ReelClipListLayout::PickerParts &parts, ClipTransition transition,
                                 double duration, double shown,
                                 const std::function<void(ClipTransition)> &setTransition,
                                 const std::function<void(double)> &setDuration) {
        if (parts.picker.contains(point)) {
            // The transition menu opens below the picker's bottom-left corner, and the chosen case
            // is passed to setTransition.
            QMenu *menu = transitionMenu(transition, setTransition);
            menu->popup(mapToGlobal(parts.picker.bottomLeft()));
            return true;
        }
        if (parts.stepDown.contains(point)) {
            // Example: with 1.0 s set and 0.6 s shown, a step down sets 0.6 s minus one step, not
            // 1.0 s minus one step.
            setDuration(std::min(duration, shown) - reeleditortext::kDurationStep);
            return true;
        }
        if (parts.stepUp.contains(point)) {
            setDuration(duration + reeleditortext::kDurationStep);
            return true;
        }
        return false;
    };
    switch (item->kind) {
    case Kind::intro:
    case Kind::outro: {
        const bool intro = item->kind == Kind::intro;
        const ClipTransition t = intro ? m_reel.introTransition : m_reel.outroTransition;
        const double d = intro ? m_reel.introDuration : m_reel.outroDuration;
        // The same inset and flags as paintEdgeRow, so the parts match what was painted.
        const auto parts = ReelClipListLayout::pickerParts(item->rect.adjusted(20, 2, -20, -2), true,
                                                           t != ClipTransition::cut);
        return pickerClick(
            parts, t, d, shownLength(item->kind, 0),
            [&c, intro](ClipTransition v) { intro ? c.setIntroTransition(v) : c.setOutroTransition(v); },
            [&c, intro](double v) { intro ? c.setIntroDuration(v) : c.setOutroDuration(v); });
    }
    case Kind::transition: {
        const auto *clip = reelClipAt(m_reel, item->index);
        if (!clip)
            return false;
        // The id is copied into the callbacks. They run later, after rebuild may have replaced
        // m_reel and left the clip pointer invalid.
        const QUuid id = clip->id;
        const auto parts = ReelClipListLayout::pickerParts(item->rect.adjusted(20, 2, -20, -2), false,
                                                           clip->transition != ClipTransition::cut);
        return pickerClick(
            parts, clip->transition, clip->transitionDuration, shownLength(Kind::transition, item->index),
            [&c, id](ClipTransition v) { c.setClipTransition(id, v); },
            [&c, id](double v) { c.setClipTransitionDuration(id, v); });
    }
    case Kind::clipRow: {
        const auto *clip = reelClipAt(m_reel, item->index);
        if (!clip)
            return false;
        const auto parts = ReelClipListLayout::rowParts(item->rect);
        // The switch's position in the strip is passed to toggleOverlay as the overlay index.
        for (size_t i = 0; i < parts.switches.size(); ++i)
            if (parts.switches[i].contains(point)) {
                c.toggleOverlay(clip->id, static_cast<int>(i));
                return true;
            }
        if (parts.remove.contains(point)) {
            c.removeClip(clip->id);
            return true;
        }
        return false;
    }
    // Slots and the total line take no clicks.
    case Kind::slot:
    case Kind::total:
        return false;
    }
    return false;
}

// Opens the clip in the viewer only for a double-click on a clip row outside its switches and
// remove button, so double-clicking a control does not also open the viewer.
bool ReelClipListView::doubleClickAt(QPoint point)
{
    const auto *item = m_layout.itemAt(point);
    if (!item || item->kind != Kind::clipRow)
        return false;
    const auto *clip = reelClipAt(m_reel, item->index);
    if (!clip)
        return false;
    const auto parts = ReelClipListLayout::rowParts(item->rect);
    for (const QRect &r : parts.switches)
        if (r.contains(point))
            return false;
    if (parts.remove.contains(point))
        return false;
    m_controller.openClipInViewer(clip->id);
    return true;
}

// The lengths from the timeline layout, which can be shorter than the lengths set. A transition
// index that has no overlap entry gives 0.
double ReelClipListView::shownLength(Kind kind, int index) const
{
    switch (kind) {
    case Kind::intro:
        return m_timeline.introLength;
    case Kind::outro:
        return m_timeline.outroLength;
    case Kind::transition:
        if (index >= 0 && index < static_cast<int>(m_timeline.overlaps.size()))
            return m_timeline.overlaps[index];
        return 0;
    default:
        return 0;
    }
}

// The lengths as stored in the reel. A transition index without a clip gives 0.
double ReelClipListView::setLength(Kind kind, int index) const
{
    switch (kind) {
    case Kind::intro:
        return m_reel.introDuration;
    case Kind::outro:
        return m_reel.outroDuration;
    case Kind::transition:
        if (const auto *clip = reelClipAt(m_reel, index))
            return clip->transitionDuration;
        return 0;
    default:
        return 0;
    }
}

// Over a picker row, the tip appears only over the frames readout, and only when the shown and set
// lengths differ once formatted as frames. Over a clip row, it gives the switch's on or off tip,
// the remove label or the double-click hint.
std::optional<QString> ReelClipListView::toolTipAt(QPoint point) const
{
    const auto *item = m_layout.itemAt(point);
    if (item && (item->kind == Kind::intro || item->kind == Kind::outro || item->kind == Kind::transition)) {
        const bool edge = item->kind != Kind::transition;
        // A transition row whose index has no clip counts as a cut. Its frames rectangle is then
        // empty, so no tip appears.
        const ClipTransition transition = item->kind == Kind::intro   ? m_reel.introTransition
                                          : item->kind == Kind::outro ? m_reel.outroTransition
                                          : reelClipAt(m_reel, item->index)
                                              ? reelClipAt(m_reel, item->index)->transition
                                              : ClipTransition(ClipTransition::cut);
        const auto parts = ReelClipListLayout::pickerParts(item->rect.adjusted(20, 2, -20, -2), edge,
                                                           transition != ClipTransition::cut);
        // Both lengths are compared as frame text, so differences smaller than the readout shows
        // give no tip.
        const QString shown = reeleditortext::frameText(shownLength(item->kind, item->index));
        const QString set = reeleditortext::frameText(setLength(item->kind, item->index));
        if (parts.frames.contains(point) && shown != set)
            return reeleditortext::shortenedTransitionTip(shown, set);
        return std::nullopt;
    }
    if (!item || item->kind != Kind::clipRow)
        return std::nullopt;
    const auto *clip = reelClipAt(m_reel, item->index);
    if (!clip)
        return std::nullopt;
    const auto parts = ReelClipListLayout::rowParts(item->rect);
    const auto &table = reeleditortext::overlaySwitches();
    for (size_t i = 0; i < parts.switches.size(); ++i)
        if (parts.switches[i].contains(point))
            return QString::fromUtf8(clip->*(table[i].field) ? table[i].onTip : table[i].offTip);
    if (parts.remove.contains(point))
        return QStringLiteral("Remove clip");
    if (parts.name.united(parts.info).contains(point))
        return QStringLiteral("Double-click to edit in event viewer");
    return std::nullopt;
}

QMenu *ReelClipListView::transitionMenu(ClipTransition current,
                                        const std::function<void(ClipTransition)> &choose)
{
    // The previous menu is deleted later rather than at once, so a menu still being handled is not
    // destroyed under it.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    for (ClipTransition::Case t : ClipTransition::allCases()) {
        QAction *action = m_menu->addAction(reeleditortext::transitionLabel(t));
        action->setCheckable(true);
        action->setChecked(current == t);
        // choose is copied into the slot because the std::function that clickAt passes is a
        // temporary.
        connect(action, &QAction::triggered, this, [choose, t] { choose(t); });
    }
    return m_menu;
}

QMenu *ReelClipListView::contextMenuFor(const QUuid &clipID)
{
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // The move and copy submenus are added only when other reels exist.
    const std::vector<Compilation> others = m_controller.otherReels();
    if (!others.empty()) {
        QMenu *move = m_menu->addMenu(QStringLiteral("Move to Highlights"));
        QMenu *copy = m_menu->addMenu(QStringLiteral("Copy to Highlights"));
        for (const Compilation &reel : others) {
            // The target reel's id is captured by value, so each action still names its reel after
            // the list is gone.
            const QUuid target = reel.id;
            // A reel's name is shown as typed: an "&" in it is no keyboard mnemonic.
            const QString shown = reeleditortext::verbatimMenuText(reel.name);
            connect(move->addAction(shown), &QAction::triggered, this,
                    [this, clipID, target] { m_controller.moveClipTo(clipID, target); });
            connect(copy->addAction(shown), &QAction::triggered, this,
                    [this, clipID, target] { m_controller.copyClipTo(clipID, target); });
        }
    }
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Remove Clip")), &QAction::triggered, this,
            [this, clipID] { m_controller.removeClip(clipID); });
    return m_menu;
}

void ReelClipListView::contextMenuEvent(QContextMenuEvent *event)
{
    // Only clip rows offer a context menu.
    const auto *item = m_layout.itemAt(event->pos());
    if (!item || item->kind != Kind::clipRow)
        return;
    if (const auto *clip = reelClipAt(m_reel, item->index))
        contextMenuFor(clip->id)->popup(event->globalPos());
}

void ReelClipListView::mousePressEvent(QMouseEvent *event)
{
    // Each press first clears any armed drag, so only a left press on a handle arms one.
    m_pressedHandle.reset();
    if (event->button() != Qt::LeftButton)
        return;
    // The press point is kept, and the drag distance is measured from it.
    m_pressPoint = event->position().toPoint();
    if (const auto *item = m_layout.itemAt(m_pressPoint); item && item->kind == Kind::clipRow)
        if (ReelClipListLayout::rowParts(item->rect).handle.contains(m_pressPoint))
            if (const auto *clip = reelClipAt(m_reel, item->index))
                m_pressedHandle = clip->id;
}

void ReelClipListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // A drag starts once the left button has moved at least the platform drag distance (Manhattan
    // length) from the press. The armed clip is cleared first, so later moves do not start a
    // second drag.
    if (m_pressedHandle && (event->buttons() & Qt::LeftButton) &&
        (p - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        const QUuid id = *m_pressedHandle;
        m_pressedHandle.reset();
        startDrag(id);
        return;
    }
    // Without an armed drag, each move only updates the thumbnail hover.
    updateHover(p);
}

void ReelClipListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Clicks act on release, and the armed drag is cleared as well.
    m_pressedHandle.reset();
    if (event->button() == Qt::LeftButton)
        clickAt(event->position().toPoint());
}

void ReelClipListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        doubleClickAt(event->position().toPoint());
}

void ReelClipListView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Leaving the widget sends no move event, so the hover must be ended here.
    if (m_hoverThumbnail) {
        m_hoverThumbnail.reset();
        m_controller.thumbnailLeft();
    }
}

// The controller hears only of changes. Moving from clip A's thumbnail straight to B's sends
// thumbnailLeft and then thumbnailEntered(B), while staying over A sends nothing.
void ReelClipListView::updateHover(QPoint point)
{
    std::optional<QUuid> over;
    if (const auto *item = m_layout.itemAt(point); item && item->kind == Kind::clipRow)
        if (ReelClipListLayout::rowParts(item->rect).thumbnail.contains(point))
            if (const auto *clip = reelClipAt(m_reel, item->index))
                over = clip->id;
    if (over == m_hoverThumbnail)
        return;
    if (m_hoverThumbnail)
        m_controller.thumbnailLeft();
    m_hoverThumbnail = over;
    if (over)
        m_controller.thumbnailEntered(*over);
}

void ReelClipListView::startDrag(const QUuid &clipID)
{
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    // The payload is the clip id as plain text, without braces and in upper case.
    mime->setText(clipID.toString(QUuid::WithoutBraces).toUpper());
    drag->setMimeData(mime);
    // exec blocks until the drag ends with a drop or a cancel.
    drag->exec(Qt::MoveAction);
}

void ReelClipListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Any drag carrying text is accepted. The controller is told of the slot under the pointer.
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    if (const auto slot = m_layout.slotAt(event->position().toPoint().y()))
        m_controller.dragEntered(*slot);
}

void ReelClipListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    const auto slot = m_layout.slotAt(event->position().toPoint().y());
    // The controller is told only when the slot differs from its current hover target, so it is
    // not called on every move.
    if (slot && slot != m_controller.hoverTargetOffset())
        m_controller.dragEntered(*slot);
}

void ReelClipListView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_controller.dragLeft();
}

void ReelClipListView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    // Without a slot, the drop is treated as leaving, so the controller's hover target is cleared.
    const auto slot = m_layout.slotAt(event->position().toPoint().y());
    event->acceptProposedAction();
    if (slot)
        m_controller.dropOnSlot(*slot, event->mimeData()->text());
    else
        m_controller.dragLeft();
}

bool ReelClipListView::event(QEvent *event)
{
    // Tooltips are computed per point here. Returning true keeps QWidget from showing its own
    // toolTip property, and hideText clears a tip left over from another part.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const auto tip = toolTipAt(help->pos()))
            QToolTip::showText(help->globalPos(), *tip, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
