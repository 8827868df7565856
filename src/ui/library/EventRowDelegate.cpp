/*
 * Paints each row of the event list and answers its tool tips. paint() separates header rows from
 * event rows. An event row is laid out by EventRowLayout from the row rectangle, the font metrics
 * and whether the library has metadata for the event. It is then drawn part by part: action glyphs
 * and tag dots, the indicator, the thumbnail, the title with its category capsule, the details,
 * the badges and the note. The badges line is built as a list of BadgeItems that both
 * paintBadges() and helpText() walk, so tool-tip areas are the rectangles the marks are drawn in.
 * Tinted glyphs are cached across paints.
 */
#include "ui/library/EventRowDelegate.h"

#include "library/EncryptedEvents.h"
#include "library/LibraryViewModel.h"
#include "library/VisibleEventList.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/Contrast.h"
#include "ui/common/MomentKindStyle.h"
#include "ui/library/EventListModel.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/LibraryWindowController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <array>

#include <cmath>

namespace
{
// Takes the colour by value so the caller's colour is untouched; alpha is in 0..1 and replaces any
// alpha the colour had.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// A chip's fill on the selection: a quarter of black under a light ink, of white under a dark
// one, so the chip sets its text further off the selection colour, not nearer.
QColor chipOnSelection(const QColor &ink)
{
    return withAlpha(contrast::luminance(ink) > 0.18 ? QColor(Qt::black) : QColor(Qt::white), 0.25);
}

// `label` must be non-null and is written only for the three known categories. Any other category
// returns an invalid QColor and leaves the label as it was. The caller passes an empty string, so
// an empty label later means no badge is drawn.
QColor categoryColour(TeslaCamCategory category, QString *label)
{
    switch (TeslaCamCategory::Case(category)) {
    case TeslaCamCategory::saved:
        *label = QStringLiteral("Saved");
        return QColor(0, 122, 255);
    case TeslaCamCategory::sentry:
        *label = QStringLiteral("Sentry");
        return QColor(255, 59, 48);
    case TeslaCamCategory::recent:
        *label = QStringLiteral("Recent");
        return QColor(52, 199, 89);
    default:
        return {};
    }
}

// Fill and ink of the MOVED chip, both on and off the selection.
const QColor amber = QColor::fromRgbF(0.98f, 0.75f, 0.14f);
// Ink of the Encrypted label in the badges line.
const QColor lockColour = QColor(255, 149, 0);

// Draws a capsule with text; returns its width.
int capsule(QPainter *p, int x, const QRect &line, const QString &text, const QFont &font, const QColor &fill,
            const QColor &ink, int hPad, int vPad, qreal radius = -1)
{
    // Worked example: a text advance of 40 with hPad 6 gives w = 52. With fm.height() 12, vPad 2
    // and a 13-pixel line, h = min(13, 16) = 13. The default radius -1 then gives corners of 6.5,
    // a full capsule, and the box is centred on the line's middle.
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(text) + 2 * hPad;
    // The height is capped at the line's, so a large font never makes the capsule overflow its
    // line; the width is not capped.
    const int h = std::min(line.height(), fm.height() + 2 * vPad);
    const QRectF box(x, line.center().y() - h / 2.0, w, h);
    QPainterPath path;
    path.addRoundedRect(box, radius < 0 ? h / 2.0 : radius, radius < 0 ? h / 2.0 : radius);
    p->fillPath(path, fill);
    p->setFont(font);
    p->setPen(ink);
    p->drawText(box, Qt::AlignCenter, text);
    return w;
}
} // namespace

EventRowDelegate::EventRowDelegate(LibraryWindowController &controller, EventListModel &rows, QObject *parent)
    : QStyledItemDelegate(parent), m_controller(controller), m_rows(rows)
{
}

QFont EventRowDelegate::headlineFont(const QFont &base)
{
    QFont f = base;
    f.setBold(true);
    return f;
}

QFont EventRowDelegate::captionFont(const QFont &base)
{
    QFont f = base;
    // The caption fonts shrink with the base font, but never below 7 points (6.5 for caption2), so
    // a small widget font still leaves the text legible.
    f.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.5));
    return f;
}

QFont EventRowDelegate::caption2Font(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(std::max(6.5, base.pointSizeF() - 2.5));
    return f;
}

// The title and badges lines have floors of 17 and 13 pixels so their glyphs fit even with a small
// font. The +2 on each leaves a little air between the lines.
EventRowMetrics EventRowDelegate::metrics(const QFont &font) const
{
    EventRowMetrics m;
    // The title and badges lines have floors of 17 and 13 pixels so their glyphs fit even with a
    // small font. The +2 on each leaves a little air between the lines.
    m.titleHeight = std::max(17, QFontMetrics(headlineFont(font)).height() + 2);
    m.detailsHeight = QFontMetrics(captionFont(font)).height() + 2;
    m.badgesHeight = std::max(13, QFontMetrics(caption2Font(font)).height() + 2);
    m.noteHeight = QFontMetrics(captionFont(font)).height() + 2;
    return m;
}

int EventRowDelegate::headerHeight(const QFont &font)
{
    return QFontMetrics(font).height() + 12;
}

EventRowLayout EventRowDelegate::layoutFor(const QRect &rect, const ClipModel &clip, const QFont &font) const
{
    // Only whether metadata exists matters to the layout: it decides whether the details line
    // takes room.
    const auto meta = m_controller.model().eventMetadata(clip);
    return EventRowLayout::compute(rect, metrics(font), meta.has_value());
}

QSize EventRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Width is a nominal minimum; the view stretches rows to its width. Every event row has one
    // height, the one with a details line, whatever the event.
    if (m_rows.kind(index.row()) == EventListModel::RowKind::header)
        return QSize(200, headerHeight(option.font));
    return QSize(420, EventRowLayout::rowHeight(metrics(option.font)));
}

QPixmap EventRowDelegate::glyph(const QString &symbol, int pointSize, const QColor &color, qreal dpr) const
{
    // The key joins symbol, size, colour as ARGB hex and device pixel ratio, so each tint and
    // density is rendered once. A failed render is cached as a null pixmap as well, so it is not
    // retried on every paint.
    const QString key = symbol + u'|' + QString::number(pointSize) + u'|' + color.name(QColor::HexArgb) +
                        u'|' + QString::number(dpr);
    auto it = m_glyphs.constFind(key);
    if (it != m_glyphs.constEnd())
        return *it;
    QImage image = Symbols::tinted(symbol, pointSize, Symbols::Weight::regular, color, dpr);
    QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    m_glyphs.insert(key, pixmap);
    return pixmap;
}

void EventRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (m_rows.kind(index.row()) == EventListModel::RowKind::header) {
        paintHeader(painter, option, m_rows.headerTitle(index.row()));
        return;
    }
    // A row that is neither a header nor resolves to an event is left unpainted.
    if (const ClipModel *clip = m_rows.event(index.row()))
        paintEvent(painter, option, *clip);
}

void EventRowDelegate::paintHeader(QPainter *p, const QStyleOptionViewItem &option,
                                   const QString &title) const
{
    p->save();
    QFont f = option.font;
    f.setBold(true);
    p->setFont(f);
    // The header text uses the placeholder colour, pushed as far from the base colour as needed to
    // read.
    p->setPen(contrast::readable(option.palette.color(QPalette::PlaceholderText),
                                 option.palette.color(QPalette::Base)));
    p->drawText(option.rect.adjusted(12, 4, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    p->restore();
}

void EventRowDelegate::paintEvent(QPainter *p, const QStyleOptionViewItem &option,
                                  const ClipModel &clip) const
{
    LibraryViewModel &model = m_controller.model();
    const QPalette &pal = option.palette;
    // The density of what is painted on: the screen's, or an image's the row is rendered into.
    const QPaintDevice *target = p->paintEngine() ? p->paintEngine()->paintDevice() : p->device();
    // When no target is found, a ratio of 1 is assumed, so glyphs are rendered at standard
    // density.
    const qreal dpr = target ? target->devicePixelRatioF() : 1.0;
    const bool detached = m_controller.isDetached(clip);
    const bool selected = m_controller.selectedClipIDs().contains(clip.id);
    const EventRowLayout l = layoutFor(option.rect, clip, option.font);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The background is painted before the opacity is lowered, so an offline or detached row keeps
    // a full-strength selection or hover fill while its contents fade.
    if (selected)
        p->fillRect(option.rect.adjusted(4, 1, -4, -1), pal.color(QPalette::Highlight));
    else if (option.state & QStyle::State_MouseOver)
        p->fillRect(option.rect.adjusted(4, 1, -4, -1), withAlpha(pal.color(QPalette::Text), 0.05));
    // Everything drawn after this point, text, thumbnail and badges, is at 45% opacity until
    // restore().
    if (clip.isOffline || detached)
        p->setOpacity(0.45);

    // What the inks below are read on. Off the selection each is taken as far from it as text
    // must be, whatever the desktop's palette; the selection keeps the palette's own pairing
    // (which SelectionInk keeps readable for the whole program).
    QColor surface = pal.color(selected ? QPalette::Highlight : QPalette::Base);
    // The hover tint is blended into `surface` so contrast is judged against the colour actually
    // under the ink.
    if (!selected && (option.state & QStyle::State_MouseOver))
        surface = contrast::over(withAlpha(pal.color(QPalette::Text), 0.05), surface);
    // On the selection, inks pass through unchanged; elsewhere each is adjusted for `surface`.
    auto readable = [&](const QColor &ink) { return selected ? ink : contrast::readable(ink, surface); };
    const QColor text = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? text : readable(pal.color(QPalette::PlaceholderText));

    // Action column.
    auto drawGlyph = [&](const QRect &box, const QString &symbol, int size, const QColor &colour) {
        // The +1 on both axes nudges the glyph half a pixel down and right of a pure centre; a
        // symbol that failed to render leaves its box empty.
        const QPixmap pm = glyph(symbol, size, colour, dpr);
        if (pm.isNull())
            return;
        const QSizeF s = pm.deviceIndependentSize();
        p->drawPixmap(QPointF(box.center().x() + 1 - s.width() / 2, box.center().y() + 1 - s.height() / 2),
                      pm);
    };
    drawGlyph(l.tagButton, QStringLiteral("tag"), 13, secondary);
    drawGlyph(l.renameButton, QStringLiteral("pencil"), 13, secondary);
    // On the selection colour the red of the trash, the amber and orange of the chips and the
    // colours of the edit marks all but vanish: there they take the selection's text colour.
    drawGlyph(l.trashButton, QStringLiteral("trash"), 13, selected ? text : readable(QColor(255, 59, 48)));
    const QList<EventTag> tags = tagsInLabelOrder(model.tags(clip));
    if (!tags.isEmpty()) {
        // Worked example: three tags with dotSize d give 3d + 6 pixels, dots 3 pixels apart,
        // centred on the dots row.
        const int total = int(tags.size()) * EventRowLayout::dotSize + (int(tags.size()) - 1) * 3;
        int x = l.tagDots.center().x() - total / 2;
        for (EventTag tag : tags) {
            // On the selection colour a dot of a like colour would vanish: each gets a ring in
            // the selection's text colour.
            if (selected)
                p->setPen(QPen(text, 1.5));
            else
                p->setPen(Qt::NoPen);
            p->setBrush(tag.color());
            const QRectF dot(x, l.tagDots.top(), EventRowLayout::dotSize, EventRowLayout::dotSize);
            // The ellipse is shrunk by half the 1.5-pixel pen so the ring stays inside the dot's
            // square.
            p->drawEllipse(selected ? dot.adjusted(0.75, 0.75, -0.75, -0.75) : dot);
            x += EventRowLayout::dotSize + 3;
        }
    }

    // Indicator: newly imported wins over opened.
    if (model.freshlyImportedPaths().contains(clip.cacheKey)) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 122, 255));
        // An 8-pixel disc centred on the indicator box, the 0.5 offset placing it on pixel edges.
        p->drawEllipse(QRectF(l.indicator.center().x() - 3.5, l.indicator.center().y() - 3.5, 8, 8));
    } else if (m_controller.hasOpenedMark(clip)) {
        drawGlyph(l.indicator, QStringLiteral("eye.fill"), 10, secondary);
    }

    // Thumbnail: the cached picture, or the placeholder while it is made. Footage the car
    // encrypted without its key here gives no picture: a lock stands in its place.
    QPainterPath thumbClip;
    thumbClip.addRoundedRect(QRectF(l.thumbnail), 4, 4);
    const bool locked = model.encryptedEvents().needsKeys(clip.cacheKey);
    // A locked event never asks for a thumbnail, so no background render is started for footage
    // that cannot be read.
    const auto thumbnail = locked ? std::nullopt : model.requestThumbnail(clip);
    if (thumbnail && !thumbnail->isNull()) {
        p->save();
        p->setClipPath(thumbClip, Qt::IntersectClip);
        const QSizeF src = thumbnail->deviceIndependentSize();
        // Aspect-fill: the larger scale covers the box and the excess is clipped by the rounded
        // path. Example: a 160×120 source in an 80×45 box gives scales 0.5 and 0.375. The larger,
        // 0.5, draws it at 80×60, and 15 rows are cut top and bottom.
        const double scale = std::max(l.thumbnail.width() / src.width(), l.thumbnail.height() / src.height());
        const QSizeF drawn = src * scale;
        const QRectF target(l.thumbnail.center().x() + 0.5 - drawn.width() / 2,
                            l.thumbnail.center().y() + 0.5 - drawn.height() / 2, drawn.width(),
                            drawn.height());
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(target, *thumbnail);
        p->restore();
    } else {
        const QColor well = withAlpha(pal.color(QPalette::Text), 0.08);
        // The empty well's glyph colour is judged against the well blended over the row, not the
        // bare row.
        p->fillPath(thumbClip, well);
        drawGlyph(
            l.thumbnail, locked ? QStringLiteral("lock.fill") : QStringLiteral("photo"), 16,
            contrast::readable(withAlpha(secondary, selected ? 0.7 : 1), contrast::over(well, surface)));
    }

    // Title line: the name (plain text, elided) and the category badge.
    const QFont headline = headlineFont(option.font);
    const QFont caption = captionFont(option.font);
    const QFont caption2 = caption2Font(option.font);
    QString categoryLabel;
    const QColor categoryFill = categoryColour(clip.category, &categoryLabel);
    const QFontMetrics hm(headline);
    // The reserved width is the label's advance plus the capsule's 2×6 padding plus the 6-pixel
    // gap before it, so the elided name always leaves room for the badge.
    const int badgeWidth =
        categoryLabel.isEmpty() ? 0 : QFontMetrics(caption2).horizontalAdvance(categoryLabel) + 12 + 6;
    // The width is clamped at 0 so a very narrow row elides the whole name rather than passing a
    // negative width.
    const QString name = hm.elidedText(clip.name, Qt::ElideRight, std::max(0, l.title.width() - badgeWidth));
    p->setFont(headline);
    p->setPen(text);
    p->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (!categoryLabel.isEmpty()) {
        QFont bold = caption2;
        bold.setBold(true);
        // The category's colour, deepened where white text would not read on it.
        capsule(p, l.title.left() + hm.horizontalAdvance(name) + 6, l.title, categoryLabel, bold,
                contrast::readable(contrast::over(withAlpha(categoryFill, 0.7), surface), Qt::white),
                Qt::white, 6, 2);
    }

    // Details line: place and trigger reason.
    if (!l.details.isNull()) {
        int x = l.details.left();
        const auto meta = model.eventMetadata(clip);
        if (meta) {
            if (const auto place = meta->locationText()) {
                drawGlyph(QRect(x, l.details.top(), 12, l.details.height()), QStringLiteral("mappin"), 10,
                          secondary);
                // The 12-pixel pin box plus a 2-pixel gap.
                x += 14;
                p->setFont(caption);
                p->setPen(secondary);
                const QFontMetrics cm(caption);
                const QString shown =
                    cm.elidedText(*place, Qt::ElideRight, std::max(0, l.details.right() - x - 120));
                p->drawText(QRect(x, l.details.top(), cm.horizontalAdvance(shown) + 1, l.details.height()),
                            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
                // The text rect is exactly the elided text's width (+1 against rounding) so
                // nothing overdraws the chip that follows 6 pixels on.
                x += cm.horizontalAdvance(shown) + 6;
            }
            if (const auto reason = meta->reasonDisplayName()) {
                // An orange tint with its text in the orange taken as far from the tint as text must be.
                const QColor tint = contrast::over(withAlpha(QColor(255, 149, 0), 0.15), surface);
                // On the selection the chip uses the contrasting fill and the selection's text
                // colour; elsewhere the orange ink is made readable on its own tint.
                capsule(p, x, l.details, *reason, caption2, selected ? chipOnSelection(text) : tint,
                        selected ? text : contrast::readable(QColor(255, 149, 0), tint), 5, 1);
            }
        }
    }

    paintBadges(p, l.badges, clip, detached, caption2, dpr, secondary, selected, surface);

    // Note: the note itself, or the placeholder; editing happens in an editor over this rect.
    const QString note = model.noteCacheStorage().value(clip.cacheKey);
    p->setFont(caption);
    // The placeholder is dimmed only off the selection, and no further than text still reads.
    p->setPen(note.isEmpty() && !selected ? readable(withAlpha(secondary, 0.6)) : secondary);
    const QFontMetrics cm(caption);
    p->drawText(l.note, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                cm.elidedText(note.isEmpty() ? QStringLiteral("Add a note…") : note.simplified(),
                              Qt::ElideRight, l.note.width()));
    p->restore();
}

// A fixed 8-pixel size: the MOVED chip stays the same size whatever the widget font. Its width is
// measured with this same font in badgeItems() and paintBadges(), so the two agree.
QFont EventRowDelegate::movedFont(const QFont &caption2)
{
    QFont moved = caption2;
    moved.setBold(true);
    moved.setPixelSize(8);
    moved.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return moved;
}

std::vector<EventRowDelegate::BadgeItem>
EventRowDelegate::badgeItems(const QRect &line, const ClipModel &clip, bool detached, const QFont &font,
                             const QColor &secondary, qreal dpr) const
{
    LibraryViewModel &model = m_controller.model();
    std::vector<BadgeItem> items;
    // `x` is a running cursor: each item takes its width at the current position and advances it.
    // Symbols are followed by a 6-pixel gap, labels by 5.
    int x = line.left();
    const QFontMetrics fm(font);
    auto glyphWidth = [&](const QString &name, int size, const QColor &colour) {
        const QPixmap pm = glyph(name, size, colour, dpr);
        // A glyph that failed to render is counted as `size` pixels wide. paintBadges() advances
        // by the same amount, so text after it stays where the help area says.
        return pm.isNull() ? size : int(std::ceil(pm.deviceIndependentSize().width()));
    };
    auto symbol = [&](const QString &name, int size, const QColor &colour, const QString &help) {
        const int w = glyphWidth(name, size, colour);
        items.push_back(
            {BadgeItem::Kind::symbol, name, size, colour, {}, QRect(x, line.top(), w, line.height()), help});
        x += w + 6;
    };
    auto label = [&](const QString &name, const QString &text, const QString &help) {
        // A label is glyph, 3-pixel gap, text, plus one pixel against rounding.
        const int w = glyphWidth(name, 9, secondary) + 3 + fm.horizontalAdvance(text) + 1;
        items.push_back(
            {BadgeItem::Kind::label, name, 9, secondary, text, QRect(x, line.top(), w, line.height()), help});
        x += w + 5;
    };
    // Footage the car encrypted whose keys are not here: said first, so it is never taken for
    // an empty or damaged event.
    const EventEncryption *encryption = model.encryptedEvents().of(clip.cacheKey);
    if (encryption && encryption->needsKeys()) {
        const QString name = QStringLiteral("lock.fill");
        const QString text = QStringLiteral("Encrypted");
        const int w = glyphWidth(name, 9, lockColour) + 3 + fm.horizontalAdvance(text) + 1;
        items.push_back({BadgeItem::Kind::label, name, 9, lockColour, text,
                         QRect(x, line.top(), w, line.height()),
                         encryption->locked > 0
                             ? QStringLiteral("Encrypted by the car; its keys are not on this computer — "
                                              "right-click to unlock")
                             : QStringLiteral("Encrypted by the car; the keys held here do not open it — "
                                              "right-click to unlock")});
        x += w + 5;
    }
    // A zero or missing duration shows nothing, and so does one the formatter declines.
    if (const auto seconds = model.eventDuration(clip); seconds && *seconds > 0)
        if (const auto text = visiblelist::formatDuration(*seconds))
            label(QStringLiteral("clock"), *text, QStringLiteral("Approximate event duration"));
    if (const auto bytes = model.eventSize(clip))
        label(QStringLiteral("cylinder"), visiblelist::formatSize(*bytes),
              QStringLiteral("Disk space used by this event"));
    if (const auto badges = model.editBadges(clip)) {
        // The table fixes the order in which edit marks appear; only the marks whose flag is set
        // take room.
        const struct {
            bool on;
            const char *name;
            QColor colour;
            const char *help;
        } marks[] = {
            {badges->hasSegmentEdits, "scissors", withAlpha(QColor(255, 59, 48), 0.85),
             "Camera angle or cut edited"},
            {badges->hasInOut, "arrow.left.and.right", withAlpha(QColor(255, 204, 0), 0.85),
             "In/out trim points set"},
            {badges->hasPlateTracks, "car.fill", withAlpha(QColor(175, 82, 222), 0.85),
             "License plate blur marked"},
            {badges->hasLUT, "camera.filters", withAlpha(QColor(48, 176, 199), 0.9),
             "LUT color grade applied"},
            {badges->hasReplay, "arrow.uturn.left.circle.fill", withAlpha(QColor(0, 199, 190), 0.9),
             "Contains replay segment"},
            {badges->hasAudio, "waveform", withAlpha(QColor(255, 149, 0), 0.85), "Audio track configured"},
        };
        for (const auto &mark : marks)
            if (mark.on)
                symbol(QString::fromLatin1(mark.name), 9, mark.colour, QString::fromUtf8(mark.help));
    }
    // One glyph per kind of moment found, in the kind's colour, with its count.
    const std::vector<Moment> &moments = m_controller.moments(clip);
    if (!moments.empty()) {
        // Counts are indexed by kind, so each moment kind must be below kMomentKindCount. Worked
        // example: moments of kinds A, A, B give two items, A with "2" and B with "1", in
        // allMomentKinds() order, not the order found.
        std::array<int, kMomentKindCount> counts{};
        for (const Moment &moment : moments)
            ++counts[size_t(moment.kind)];
        for (MomentKind kind : allMomentKinds()) {
            const int count = counts[size_t(kind)];
            if (count == 0)
                continue;
            const QString name = momentkindstyle::symbol(kind);
            const QColor colour = momentkindstyle::colour(kind);
            const QString text = QString::number(count);
            const int w = glyphWidth(name, 10, colour) + 3 + fm.horizontalAdvance(text) + 1;
            items.push_back({BadgeItem::Kind::label, name, 10, colour, text,
                             QRect(x, line.top(), w, line.height()),
                             momentkindstyle::countText(kind, count)});
            x += w + 5;
        }
    }
    // Only one storage mark is shown, and the checks run in priority order: offline before a
    // disconnected external drive, before a connected one.
    if (clip.isOffline)
        symbol(QStringLiteral("exclamationmark.triangle.fill"), 10, QColor(255, 59, 48),
               QStringLiteral("Event folder not found — right-click to relink"));
    else if (clip.isExternal && detached)
        symbol(QStringLiteral("externaldrive.trianglebadge.exclamationmark"), 10, QColor(255, 149, 0),
               QStringLiteral("Drive disconnected — reconnect to play"));
    else if (clip.isExternal)
        symbol(QStringLiteral("externaldrive.fill"), 9, withAlpha(QColor(0, 122, 255), 0.7),
               QStringLiteral("Stored on external drive — keep drive connected to play"));
    // The moved chip is last and does not advance `x`. Its rect is vertically centred at the
    // chip's own height, not the line's, so the help area matches the drawn capsule.
    if (clip.isMoved) {
        const QFontMetrics mm(movedFont(font));
        const QString text = QStringLiteral("MOVED");
        const int w = mm.horizontalAdvance(text) + 2 * 5;
        const int h = std::min(line.height(), mm.height() + 2 * 2);
        items.push_back(
            {BadgeItem::Kind::moved,
             {},
             0,
             amber,
             text,
             QRect(x, line.center().y() - h / 2, w, h),
             clip.isOffline ? QStringLiteral("Event moved in the file manager — click Auto-Relink to restore")
                            : QStringLiteral("Event was auto-relinked to a new location")});
    }
    return items;
}

void EventRowDelegate::paintBadges(QPainter *p, const QRect &rect, const ClipModel &clip, bool detached,
                                   const QFont &font, qreal dpr, const QColor &secondary, bool selected,
                                   const QColor &surface) const
{
    const QFontMetrics fm(font);
    // The list is rebuilt on every paint; the glyph cache keeps this cheap.
    for (const BadgeItem &item : badgeItems(rect, clip, detached, font, secondary, dpr)) {
        if (item.kind == BadgeItem::Kind::moved) {
            const QColor tint = contrast::over(withAlpha(amber, 0.15), surface);
            // The capsule recomputes its width from movedFont and 5-pixel padding, the same as the
            // item's rect, with 4-pixel corners instead of a full pill.
            capsule(p, item.rect.left(), rect, item.text, movedFont(font),
                    selected ? chipOnSelection(secondary) : tint,
                    selected ? secondary : contrast::readable(amber, tint), 5, 2, 4);
            continue;
        }
        // Each mark keeps its hue, as dark (or light) as it must be to read on the row.
        const QPixmap pm = glyph(item.symbol, item.pointSize,
                                 selected ? secondary : contrast::readable(item.colour, surface), dpr);
        int x = item.rect.left();
        if (!pm.isNull()) {
            const QSizeF s = pm.deviceIndependentSize();
            // Glyphs are centred on the line's middle, one pixel low, matching the action column's
            // nudge.
            p->drawPixmap(QPointF(x, rect.center().y() + 1 - s.height() / 2), pm);
            x += int(std::ceil(s.width()));
        } else {
            // Keeps the same advance badgeItems() assumed for an unrendered glyph.
            x += item.pointSize;
        }
        if (item.kind == BadgeItem::Kind::label) {
            x += 3;
            p->setFont(font);
            p->setPen(secondary);
            p->drawText(QRect(x, rect.top(), fm.horizontalAdvance(item.text) + 1, rect.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, item.text);
        }
    }
}

QString EventRowDelegate::helpText(const QRect &row, const ClipModel &clip, const QPoint &point,
                                   const QFont &font, qreal dpr) const
{
    // The layout is recomputed from the same inputs as painting, so the hit areas are the painted
    // ones.
    const EventRowLayout l = layoutFor(row, clip, font);
    // Buttons and the indicator answer directly. The note, thumbnail and main area fall through to
    // the badge search, and anywhere else gets no text.
    switch (l.hitTest(point)) {
    case EventRowLayout::Part::tagButton:
        return QStringLiteral("Tag event");
    case EventRowLayout::Part::renameButton:
        return QStringLiteral("Rename event");
    case EventRowLayout::Part::trashButton:
        return QStringLiteral("Remove or delete event");
    case EventRowLayout::Part::indicator:
        // The dot of a new import wins over the eye of an opened event.
        if (m_controller.model().freshlyImportedPaths().contains(clip.cacheKey))
            return QStringLiteral("Newly imported");
        if (m_controller.hasOpenedMark(clip))
            return QStringLiteral("Mark as unopened");
        return {};
    default:
        break;
    }
    if (!l.badges.contains(point))
        return {};
    // The caption2 font matches paintEvent(), so the item rects line up with the drawn badges.
    // Only the rects and help texts are read here; the first item containing the point answers.
    for (const BadgeItem &item : badgeItems(l.badges, clip, m_controller.isDetached(clip), caption2Font(font),
                                            QColor(Qt::black), dpr))
        if (item.rect.contains(point))
            return item.help;
    return {};
}

bool EventRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Anything but a tool-tip request goes to the base class unchanged.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Header rows resolve to no event and so get an empty text.
    const ClipModel *clip = m_rows.event(index.row());
    const QString text =
        clip ? helpText(option.rect, *clip, event->pos(), option.font, view->viewport()->devicePixelRatioF())
             : QString();
    if (text.isEmpty()) {
        // Hiding here clears a tip left from another part of the row when the pointer moves onto a
        // part with none.
        QToolTip::hideText();
        event->ignore();
        return true; // a painted row has no tool tip of its own elsewhere
    }
    // An empty rect leaves Qt to hide the tip when the pointer leaves the widget.
    QToolTip::showText(event->globalPos(), text, view->viewport(), QRect());
    return true;
}
