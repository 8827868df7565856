/*
 * An overlay widget laid over one video tile. While marking is on, it takes mouse gestures to
 * draw, move, resize and delete keyframe rectangles and hosts the plate toolbar; while off, it
 * paints the frosted blur preview of the tile's own camera. State lives in three places: the
 * tracks in ViewerViewModel, the selection and pending shape in the PlateMarkingSession shared by
 * all tiles (whose changed signal calls refresh on each), and this widget's gesture fields. Edits
 * go through setState and applyTracks, and refresh then recomputes camera, visibility, mouse
 * handling, the watched sink and the toolbar. Painting and hit testing both work from
 * visibleMarkers, so what is drawn is what can be grabbed.
 */
#include "ui/viewer/PlateMarkingOverlay.h"

#include "platform/drawing/SystemColors.h"
#include "ui/common/TintedIcons.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/PlateMarkingSession.h"
#include "ui/viewer/PlateStamping.h"
#include "ui/viewer/ViewerOverlayLayout.h"
#include "viewer/ViewerViewModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
// View points the pointer must travel from the press before a gesture counts as a drag; a shorter
// travel on an empty spot ends as a tap.
constexpr double kPlateDrawStartDistance = 4.0;
constexpr double kPlateMoveStartDistance = 4.0;
// Resizing starts after 2 points, so the small corner handle responds sooner than a move or a
// draw.
constexpr double kPlateResizeStartDistance = 2.0;

// Centre of a marker's delete button, 2 points in from the top-right corner. The painter and the
// press hit test both call it, so moving the button moves both.
QPointF plateDeleteCentre(const QRectF &b)
{
    return QPointF(b.right() - 2, b.top() + 2);
}
// Centre of the resize handle, 2 points in from the bottom-right corner; shared by painting and
// hit testing like the delete button.
QPointF plateResizeCentre(const QRectF &b)
{
    return QPointF(b.right() - 2, b.bottom() - 2);
}

// Each corner gets an L of two legs of length `leg` meeting at the corner of `r`, drawn as one
// polyline so the miter join gives it a sharp point.
void strokePlateBrackets(QPainter &p, const QRectF &r, double leg, const QColor &c, double width)
{
    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    auto bracket = [&](QPointF a, QPointF m, QPointF z) { p.drawPolyline(QPolygonF({a, m, z})); };
    bracket({l, t + leg}, {l, t}, {l + leg, t});
    bracket({rr - leg, t}, {rr, t}, {rr, t + leg});
    bracket({rr, b - leg}, {rr, b}, {rr - leg, b});
    bracket({l + leg, b}, {l, b}, {l, b - leg});
}

// The outline of a keyframe box or of the rectangle being drawn: stroked inside the frame over a
// faint fill, with corner brackets on rectangles.
void paintPlateOutline(QPainter &p, const QRectF &frame, BlurShape shape, const QColor &c, double border,
                       double fillAlpha, double bracketWidth, double bracketLimit)
{
    // The stroke is centred on `inner`, half a border in from `frame`, so the outline stays inside
    // the frame: a border of 2 insets by 1.
    const QRectF inner = frame.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor fill = c;
    fill.setAlphaF(float(fillAlpha));
    p.setBrush(fill);
    p.setPen(QPen(c, border));
    if (shape == BlurShape::ellipse) {
        p.drawEllipse(inner);
        return;
    }
    p.drawRoundedRect(inner, 3, 3);
    // Brackets use the outer frame, not the inset. Their leg is 30 % of the shorter side, capped
    // at bracketLimit: a 100 × 30 box with a limit of 12 gets legs of 9.
    strokePlateBrackets(p, frame, std::min(0.3 * std::min(frame.width(), frame.height()), bracketLimit), c,
                        bracketWidth);
}

// Makes one styled toolbar button. In compact mode, a button that has both a symbol and a name
// shows only the symbol and keeps the name as its tooltip. A tinted button takes the tint for
// border and symbol, with the tint at 30 % alpha behind.
QToolButton *plateToolButton(QWidget *parent, const QString &text, const QString &symbol, const QColor &tint,
                             bool tinted, bool compact = false)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    // A narrow tile shows the symbol alone; the name stays in the help text.
    if (compact && !symbol.isEmpty() && !text.isEmpty()) {
        b->setText({});
        if (b->toolTip().isEmpty())
            b->setToolTip(text);
    }
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    if (!symbol.isEmpty())
        b->setIcon(tintedicons::icon(symbol, tinted ? tint : systemcolors::secondary(), 11));
    // Chosen after the text may have been cleared, so a compact button is icon-only rather than an
    // icon beside empty text.
    b->setToolButtonStyle(b->text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    if (compact)
        b->setIconSize(QSize(11, 11));
    // Untinted buttons get a faint white border and a 10 % white background; the alpha set on the
    // next lines overrides the colour's own alpha.
    const QColor border = tinted ? tint : QColor(255, 255, 255, 60);
    QColor bg = tinted ? tint : QColor(255, 255, 255, 25);
    bg.setAlphaF(tinted ? 0.3f : 0.1f);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; "
                                    "border-radius: 5px; padding: %4; font-size: 10px; }"
                                    "QToolButton:disabled { color: rgba(235,235,245,0.3); }")
                         .arg(tinted ? QStringLiteral("white") : QStringLiteral("rgba(235,235,245,0.75)"),
                              bg.name(QColor::HexArgb), border.name(QColor::HexArgb),
                              compact ? QStringLiteral("1px 2px") : QStringLiteral("2px 6px")));
    return b;
}
} // namespace

PlateMarkingOverlay::PlateMarkingOverlay(ViewerViewModel &model, PlateMarkingSession &session,
                                         QWidget *parent)
    : QWidget(parent), m_model(model), m_session(session)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through to the tile beneath until refresh sees marking on and turns this off.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toolbar = new QFrame(this);
    m_toolbar->setObjectName(QStringLiteral("plateToolbar"));
    m_toolbar->setStyleSheet(
        QStringLiteral("#plateToolbar { background: rgba(0,0,0,191); border-radius: 6px; }"));
    m_toolbarRows = new QVBoxLayout(m_toolbar);
    m_toolbarRows->setContentsMargins(8, 4, 8, 4);
    m_toolbarRows->setSpacing(4);
    // The bar is shown only by refresh when marking is on.
    m_toolbar->hide();
    // Another tile changed the shared selection or shape: this tile's bar and hint follow.
    connect(&m_session, &PlateMarkingSession::changed, this, &PlateMarkingOverlay::refresh);
}

void PlateMarkingOverlay::enableStampKey()
{
    // S stamps while the bar's Stamp KF is enabled; the shortcut lives as long as the overlay.
    auto *stampKey = new QShortcut(QKeySequence(Qt::Key_S), this);
    // WindowShortcut lets S fire anywhere in the window. The lambda checks marking and the Stamp
    // button's enabled state, so the key follows the bar; m_stamp is null until the first build.
    stampKey->setContext(Qt::WindowShortcut);
    connect(stampKey, &QShortcut::activated, this, [this] {
        if (m_marking && m_stamp && m_stamp->isEnabled())
            stampKeyframe();
    });
}

void PlateMarkingOverlay::setFixedCamera(const QString &label)
{
    // An unchanged label skips refresh, so repeated calls with the same camera cost nothing.
    if (m_fixedCamera == label)
        return;
    m_fixedCamera = label;
    refresh();
}

void PlateMarkingOverlay::setPictureView(VideoView *view)
{
    m_view = view;
    refresh();
}

void PlateMarkingOverlay::setShowsPicture(bool shows)
{
    // Only a real change refreshes; refresh hides the overlay while the tile shows no picture.
    if (shows == m_showsPicture)
        return;
    m_showsPicture = shows;
    refresh();
}

QRectF PlateMarkingOverlay::pictureRect() const
{
    // In fill mode, with a known video size, the picture comes from VideoView's own frame
    // rectangle and can spill past the tile. Otherwise the shared layout's picture rectangle is
    // used, so marks line up with the drawn video.
    const QSizeF video = m_model.videoSizeOf(m_camera);
    if (m_view && m_view->aspectMode() == VideoSink::AspectMode::fill && video.width() > 0 &&
        video.height() > 0)
        return VideoView::frameRect(video, QSizeF(size()), VideoSink::AspectMode::fill);
    return ViewerOverlayLayout::pictureRect(QRectF(rect()), video);
}

const platemarking::MarkingState &PlateMarkingOverlay::markingState() const
{
    return m_session.state();
}

void PlateMarkingOverlay::setState(const platemarking::MarkingState &state)
{
    // Does not refresh directly: the session's changed signal, connected in the constructor,
    // refreshes every tile including this one.
    m_session.setState(state); // every tile refreshes on a change
}

// Move and resize divide their view-point drag by this size to get stored fractions.
QSizeF PlateMarkingOverlay::fillSize() const
{
    // One stored unit in view points, through the same mapping as the rectangles.
    return platemarking::viewRect(QRectF(0, 0, 1, 1), pictureRect(), m_model.videoSizeOf(m_camera)).size();
}

void PlateMarkingOverlay::setMarkingState(const platemarking::MarkingState &state)
{
    // Also refreshes directly, so this tile is current right after the call, whatever order the
    // signal reaches the tiles in.
    m_session.setState(state);
    refresh();
}

QString PlateMarkingOverlay::hint() const
{
    return platemarking::hintText(m_session.state());
}

QRectF PlateMarkingOverlay::hintRect(const QString &text) const
{
    // The hint uses a 10-pixel font, padded by 16 points across and 6 down, and is centred 12
    // points above the overlay's bottom edge.
    QFont f = font();
    f.setPixelSize(10);
    const QFontMetricsF fm(f);
    const QSizeF hs(fm.horizontalAdvance(text) + 16, fm.height() + 6);
    return QRectF(QPointF(width() / 2.0 - hs.width() / 2, height() - 12 - hs.height() / 2), hs);
}

bool PlateMarkingOverlay::hintShown() const
{
    // A strip tile narrower than the line leaves it out rather than cut it: the main view
    // shows the same hint whole.
    return hintRect(hint()).width() <= width() - 8;
}

void PlateMarkingOverlay::refresh()
{
    // A fixed camera (a strip or preview tile) wins over the viewer's active camera.
    const QString camera = m_fixedCamera.value_or(m_model.activeCameraLabel());
    // Another camera on a shown tile: the selection belonged to the old one. A tile that comes
    // into view with its camera (a preview pane) clears nothing.
    if (!m_camera.isNull() && camera != m_camera && isVisible() && m_session.state().activeTrackID) {
        m_camera = camera;
        platemarking::MarkingState cleared = m_session.state();
        cleared.activeTrackID.reset();
        setState(cleared); // refreshes every tile, this one included
        return;
    }
    m_camera = camera;
    const bool marking = m_model.markingPlates();
    // Switching marking on or off drops any half-done gesture, so a later release cannot apply a
    // drag begun under the other mode.
    if (marking != m_marking) {
        m_marking = marking;
        m_grab = Grab::none;
        m_markDragStart.reset();
        m_markDragCurrent.reset();
        m_draggingMarkerID.reset();
        m_resizingMarkerID.reset();
        m_markerDragOffset = {};
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_marking);
    // Marking off, the tile frosts where its own camera's tracks blur (the export blurs that
    // camera's picture alone): a tile without one shows nothing.
    const std::vector<PlateTrack> &tracks = m_model.plateTracks();
    // The preview needs at least one track of this tile's own camera; tracks of other cameras
    // leave the tile bare.
    const bool previewing = !m_marking && std::any_of(tracks.begin(), tracks.end(), [&](const PlateTrack &t) {
        return t.cameraLabel == m_camera;
    });
    setVisible(m_showsPicture && (m_marking || previewing));
    m_toolbar->setVisible(m_marking);
    // The preview blurs the tile's own picture: repaint when a new frame arrives there.
    QObject *sink = previewing && m_view ? m_view->sink() : nullptr;
    if (sink != m_watchedSink) {
        disconnect(m_sinkConnection);
        m_watchedSink = sink;
        if (sink)
            m_sinkConnection = connect(static_cast<VideoSink *>(sink), &VideoSink::frameChanged, this,
                                       qOverload<>(&QWidget::update), Qt::QueuedConnection);
    }
    // The bar is rebuilt only while marking; rebuildToolbar skips the work when nothing changed.
    if (m_marking)
        rebuildToolbar();
    update();
}

void PlateMarkingOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A width change can switch between the full and compact bar, so it rebuilds; any other resize
    // only places the bar again.
    if (m_marking && width() != m_builtForWidth)
        rebuildToolbar(); // the tile may have become too narrow (or wide enough) for the full row
    else
        placeToolbar();
}

void PlateMarkingOverlay::setMarksToKeepClear(std::function<std::vector<QRectF>()> marks)
{
    m_marksToKeepClear = std::move(marks);
    // The marks may now lie elsewhere, so the bar is placed again at once.
    placeToolbar();
}

void PlateMarkingOverlay::placeToolbar()
{
    // The row is at most W - 228 wide; a picture too narrow for the items at that width lets it
    // take all but 8 points on each side, so no label is cut (narrower still, the items are
    // symbols wrapped into rows). Centred across, clear of the tile's own marks where it can be.
    m_toolbar->setMaximumWidth(QWIDGETSIZE_MAX);
    const double wanted = m_toolbar->sizeHint().width();
    // The cap is the largest of 60, W - 228 and min(wanted, W - 16). W = 400 with wanted 300 gives
    // max(60, 172, 300) = 300; W = 200 gives max(60, -28, 184) = 184.
    const double maxWidth = std::max({60.0, width() - 228.0, std::min(wanted, width() - 16.0)});
    m_toolbar->setMaximumWidth(int(maxWidth));
    // Height is bounded only by a large 1000, so wrapped rows keep their full height.
    const QSize s = m_toolbar->sizeHint().boundedTo(QSize(int(maxWidth), 1000));
    const QPointF at = platemarking::toolbarPlace(
        QSizeF(size()), QSizeF(s), m_marksToKeepClear ? m_marksToKeepClear() : std::vector<QRectF>{});
    m_toolbar->setGeometry(QRect(at.toPoint(), s));
}

void PlateMarkingOverlay::rebuildToolbar()
{
    platemarking::Toolbar bar = platemarking::toolbar(m_model.plateTracks(), m_camera, m_session.state());
    // platemarking::Toolbar compares by value; equal data at the same width keeps the existing
    // buttons and only places the bar.
    if (m_builtBar && bar == *m_builtBar && width() == m_builtForWidth) {
        placeToolbar(); // the same bar; the tile's marks may have changed
        return;
    }
    m_builtForWidth = width();
    // The full bar is built first; if it is wider than the tile less 8 points a side, it is built
    // again in compact form.
    buildToolbarItems(bar, false);
    if (m_toolbar->sizeHint().width() > width() - 16)
        buildToolbarItems(bar, true);
    m_builtBar = std::move(bar);
    placeToolbar();
}

void PlateMarkingOverlay::buildToolbarItems(const platemarking::Toolbar &bar, bool compact)
{
    using namespace platemarking;
    m_compact = compact;
    // The old buttons may be running the very click that asked for this: they go later.
    while (QLayoutItem *rowItem = m_toolbarRows->takeAt(0)) {
        if (QLayout *row = rowItem->layout()) {
            while (QLayoutItem *item = row->takeAt(0)) {
                if (QWidget *w = item->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete item;
            }
        }
        delete rowItem;
    }
    std::vector<QWidget *> items; // in order; the counts and the delete button close the row
    const QColor white(Qt::white);
    auto *newPlate =
        plateToolButton(m_toolbar, QStringLiteral("New Plate"), QStringLiteral("plus.rectangle.on.rectangle"),
                        white, bar.newPlateTinted, compact);
    // New Plate clears the selection as it sets the flag, so the next draw makes a new track
    // instead of extending one.
    connect(newPlate, &QToolButton::clicked, this, [this] {
        MarkingState next = m_session.state();
        next.wantsNewPlate = true;
        next.activeTrackID.reset();
        setState(next);
    });
    items.push_back(newPlate);
    auto *shapes = new QWidget(m_toolbar);
    auto *shapeRow = new QHBoxLayout(shapes);
    shapeRow->setContentsMargins(0, 0, 0, 0);
    shapeRow->setSpacing(2);
    auto *rect =
        plateToolButton(shapes, {}, QStringLiteral("rectangle.dashed"), white, bar.rectangleTinted, compact);
    rect->setToolTip(QStringLiteral("Rectangle \u2014 license plate"));
    // Picking a shape only changes the pending shape; existing tracks keep theirs.
    connect(rect, &QToolButton::clicked, this, [this] {
        MarkingState next = m_session.state();
        next.pendingBlurShape = BlurShape::rectangle;
        setState(next);
    });
    auto *ellipse =
        plateToolButton(shapes, {}, QStringLiteral("oval.portrait"), white, bar.ellipseTinted, compact);
    ellipse->setToolTip(QStringLiteral("Ellipse \u2014 face / person"));
    connect(ellipse, &QToolButton::clicked, this, [this] {
        MarkingState next = m_session.state();
        next.pendingBlurShape = BlurShape::ellipse;
        setState(next);
    });
    shapeRow->addWidget(rect);
    shapeRow->addWidget(ellipse);
    items.push_back(shapes);
    for (const TrackButton &t : bar.tracks) {
        QColor symbolColour = t.color;
        symbolColour.setAlphaF(0.9f);
        // Narrow: "#n" alone, the keyframe count in the help text.
        auto *b = plateToolButton(m_toolbar, compact ? t.number : t.number + QLatin1Char(' ') + t.keyframes,
                                  {}, t.color, t.active, compact);
        if (compact)
            b->setToolTip(t.number + QLatin1Char(' ') + t.keyframes);
        b->setIcon(tintedicons::icon(t.shapeSymbol, symbolColour, 8));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setObjectName(QStringLiteral("plateTrack") + t.number);
        const QUuid id = t.id;
        // Selecting a track also cancels a pending "New Plate", so the next draw adds to that
        // track.
        connect(b, &QToolButton::clicked, this, [this, id] {
            MarkingState next = m_session.state();
            next.activeTrackID = id;
            next.wantsNewPlate = false;
            setState(next);
        });
        items.push_back(b);
    }
    if (!compact) {
        auto *divider = new QFrame(m_toolbar);
        divider->setFixedSize(1, 16);
        divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.25);"));
        items.push_back(divider);
    }
    const QColor blue = systemcolors::blue();
    auto *first = plateToolButton(m_toolbar, QStringLiteral("First"), QStringLiteral("chevron.left.to.line"),
                                  blue, true, compact);
    first->setEnabled(bar.firstLastEnabled);
    auto *last = plateToolButton(m_toolbar, QStringLiteral("Last"), QStringLiteral("chevron.right.to.line"),
                                 blue, true, compact);
    last->setLayoutDirection(Qt::RightToLeft); // the symbol after the text
    last->setEnabled(bar.firstLastEnabled);
    // The times are computed again at click time, not taken from `bar`, so a click uses the
    // current tracks. Playback pauses before the seek, so the playhead stays on that keyframe.
    auto go = [this](bool toFirst) {
        const Toolbar now = toolbar(m_model.plateTracks(), m_camera, m_session.state());
        const std::optional<MediaTime> t = toFirst ? now.firstTime : now.lastTime;
        if (!t)
            return;
        m_model.pause(true);
        m_model.seek(*t);
    };
    connect(first, &QToolButton::clicked, this, [go] { go(true); });
    connect(last, &QToolButton::clicked, this, [go] { go(false); });
    items.push_back(first);
    items.push_back(last);
    // m_stamp points to the newest button; the old one is deleted later with the rest, and the S
    // key reads this pointer.
    m_stamp = plateToolButton(m_toolbar, QStringLiteral("Stamp KF"), QStringLiteral("diamond.fill"),
                              systemcolors::mint(), true, compact);
    m_stamp->setToolTip(QStringLiteral(
        "Add keyframe at current time using interpolated or nearest rect; then drag to fine-tune (S)"));
    m_stamp->setEnabled(bar.stampEnabled);
    connect(m_stamp, &QToolButton::clicked, this, &PlateMarkingOverlay::stampKeyframe);
    items.push_back(m_stamp);
    QLabel *counts = nullptr;
    if (compact) {
        // No room for the counts line: it is the bar's help text.
        m_toolbar->setToolTip(bar.counts);
    } else {
        m_toolbar->setToolTip({});
        counts = new QLabel(bar.counts, m_toolbar);
        counts->setTextFormat(Qt::PlainText);
        counts->setStyleSheet(
            QStringLiteral("color: rgba(255,255,255,0.7); font-size: 10px; background: transparent;"));
        counts->setObjectName(QStringLiteral("plateCounts"));
    }
    QToolButton *del = nullptr;
    if (bar.deleteShown) {
        del = plateToolButton(m_toolbar, {}, QStringLiteral("trash"), systemcolors::red(), true, compact);
        del->setObjectName(QStringLiteral("plateDelete"));
        del->setContextMenuPolicy(Qt::CustomContextMenu);
        // The selection is cleared through setState before the model deletes the track, so no tile
        // keeps a selection naming a removed track. The closing refresh rebuilds this bar at once.
        connect(del, &QToolButton::clicked, this, [this] {
            if (!m_session.state().activeTrackID)
                return;
            const QUuid id = *m_session.state().activeTrackID;
            MarkingState next = m_session.state();
            next.activeTrackID.reset();
            setState(next);
            m_model.deletePlateTrack(id);
            refresh();
        });
        // A right-click opens a menu owned by the delete button that deletes itself when closed;
        // its single action removes every track and clears the selection in the same order as a
        // plain delete.
        connect(del, &QWidget::customContextMenuRequested, this, [this, del](const QPoint &at) {
            auto *menu = new QMenu(del);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction *all =
                menu->addAction(tintedicons::icon(QStringLiteral("trash.fill"), systemcolors::red(), 12),
                                QStringLiteral("Delete All Plates"));
            connect(all, &QAction::triggered, this, [this] {
                MarkingState next = m_session.state();
                next.activeTrackID.reset();
                setState(next);
                m_model.removeAllPlateTracks();
                refresh();
            });
            menu->popup(del->mapToGlobal(at));
        });
    }

    // Narrow tiles space their symbols closer, so the usual set fits one row.
    const int spacing = compact ? 4 : 8;
    // Compact bars use tighter margins to match the closer spacing set above.
    m_toolbarRows->setContentsMargins(compact ? QMargins(4, 3, 4, 3) : QMargins(8, 4, 8, 4));
    auto newRow = [this, spacing] {
        auto *row = new QHBoxLayout();
        row->setSpacing(spacing);
        m_toolbarRows->addLayout(row);
        return row;
    };
    // Full bar: all items on one row, then a stretch pushing the counts label and delete button to
    // the right end.
    QHBoxLayout *row = newRow();
    if (!compact) {
        for (QWidget *w : items)
            row->addWidget(w);
        row->addStretch(1);
        row->addWidget(counts);
        if (del)
            row->addWidget(del);
    } else {
        // Wrapped into as few rows as the tile's width asks, each item whole, the rows even.
        if (del)
            items.push_back(del);
        std::vector<int> widths;
        for (QWidget *w : items)
            widths.push_back(w->sizeHint().width());
        size_t next = 0;
        for (const int count : wrapRows(widths, std::max(40, width() - 24), spacing)) {
            // Each finished row gets a trailing stretch before the next is made, so every row's
            // items sit at its left.
            if (next > 0) {
                row->addStretch(1);
                row = newRow();
            }
            for (int i = 0; i < count; ++i)
                row->addWidget(items[next++]);
        }
        row->addStretch(1);
    }
    // Widgets made under a shown parent start hidden: show the new ones.
    for (int r = 0; r < m_toolbarRows->count(); ++r)
        if (QLayout *l = m_toolbarRows->itemAt(r)->layout())
            for (int i = 0; i < l->count(); ++i)
                if (QWidget *w = l->itemAt(i)->widget())
                    w->show();
    // Laying out now makes sizeHint current before placeToolbar reads it.
    m_toolbarRows->activate();
}

void PlateMarkingOverlay::stampKeyframe()
{
    // stamp returns nothing when it cannot stamp, and then tracks and state are left as they are.
    if (auto next = platestamping::stamp(m_model.plateTracks(), m_session.state().activeTrackID,
                                         m_model.cachedFrameRate(), m_model.currentTime()))
        applyTracks(*next);
}

void PlateMarkingOverlay::applyTracks(const std::vector<PlateTrack> &tracks)
{
    // The model takes the whole new list; refresh then rebuilds this tile's bar and repaints.
    m_model.setPlateTracks(tracks);
    refresh();
}

std::vector<PlateMarkingOverlay::Marker> PlateMarkingOverlay::visibleMarkers() const
{
    // One marker for each keyframe of this camera's tracks within half a frame of the playhead.
    // Each carries a ref with index and time, so a later edit can refuse a stale one. The order
    // follows the list, so later tracks paint and hit-test on top.
    std::vector<Marker> out;
    const auto &tracks = m_model.plateTracks();
    const float fps = m_model.cachedFrameRate();
    const MediaTime frame = platemarking::frameTime(m_model.currentTime(), fps);
    const QRectF picture = pictureRect();
    const QSizeF video = m_model.videoSizeOf(m_camera);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const PlateTrack &t = tracks[i];
        if (t.cameraLabel != m_camera)
            continue;
        for (qsizetype k = 0; k < t.keyframes.size(); ++k) {
            const PlateKeyframe &kf = t.keyframes[k];
            if (!platemarking::markerVisible(kf.time, frame, fps))
                continue;
            Marker m;
            m.ref = {t.id, int(k), kf.time};
            m.box = platemarking::viewRect(kf.normalizedRect, picture, video);
            m.shape = t.shape;
            m.color = platemarking::trackColor(i);
            // Compared by track id, so every visible marker of the selected track is drawn bold.
            m.active = markingState().activeTrackID && *markingState().activeTrackID == t.id;
            m.position = i;
            out.push_back(m);
        }
    }
    return out;
}

void PlateMarkingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Markers and toolbar while marking; otherwise only the frosted preview of this tile's tracks.
    if (m_marking)
        paintMarking(p);
    else
        paintPreview(p);
}

void PlateMarkingOverlay::paintPreview(QPainter &p)
{
    const auto shapes =
        platemarking::previewShapes(m_model.plateTracks(), m_camera, m_model.currentTime(),
                                    m_model.cachedFrameRate(), pictureRect(), m_model.videoSizeOf(m_camera));
    // The frame the tile shows now (shared, not copied), where its video view draws it.
    QImage frame;
    QRectF frameInView;
    // The tile's current frame image, taken from the sink. Its size is divided by the device pixel
    // ratio so frameInView is in view points. With no sink or a null image, frameInView stays
    // empty and the frost falls back to the tint alone.
    if (m_view && m_view->sink()) {
        frame = m_view->sink()->latest().image;
        if (!frame.isNull())
            frameInView = VideoView::frameRect(QSizeF(frame.size()) / m_view->devicePixelRatioF(),
                                               QSizeF(m_view->size()), m_view->aspectMode());
    }
    platefrost::paintFrostedShapes(p, shapes, frame, frameInView, &m_frost);
}

void PlateMarkingOverlay::paintMarking(QPainter &p)
{
    const auto &tracks = m_model.plateTracks();
    const QRectF picture = pictureRect();
    const QSizeF video = m_model.videoSizeOf(m_camera);
    // Outlines and markers both use the playhead snapped to the frame grid, so they agree on the
    // frame.
    const MediaTime frame = platemarking::frameTime(m_model.currentTime(), m_model.cachedFrameRate());
    // Interpolated outlines of this camera's tracks.
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].cameraLabel != m_camera)
            continue;
        const std::optional<QRectF> r = tracks[i].rect(frame);
        if (!r)
            continue;
        const QColor c = platemarking::trackColor(i);
        QColor line = c, fill = c;
        line.setAlphaF(0.6f);
        fill.setAlphaF(0.08f);
        QPen pen(line, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Qt measures dash lengths in pen widths, so dividing by 1.5 gives dashes of 6 points and
        // gaps of 4 points.
        pen.setDashPattern({6 / 1.5, 4 / 1.5});
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(fill);
        const QRectF v = platemarking::viewRect(*r, picture, video);
        // Inset by half the 1.5-point pen so the dashed line stays inside the rectangle.
        p.drawRoundedRect(v.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
    // Keyframe markers of the playhead's frame.
    for (const Marker &m : visibleMarkers()) {
        // Drag state is keyed by track id, so every marker of the dragged track on this frame
        // follows the offset.
        const bool moving = m_draggingMarkerID && *m_draggingMarkerID == m.ref.trackID;
        const bool resizing = m_resizingMarkerID && *m_resizingMarkerID == m.ref.trackID;
        const QRectF b = platemarking::markerBox(m.box, moving, resizing, m_markerDragOffset);
        const double w = m.active ? 2.5 : 1.5;
        paintPlateOutline(p, b, m.shape, m.color, w, 0.10, m.active ? 2.5 : 2.0, 12);
        // Keyframe mark, delete button, resize handle, label.
        const QPointF mark(b.left() + 8, b.top() - 8);
        QPolygonF diamond(
            {mark + QPointF(0, -5), mark + QPointF(5, 0), mark + QPointF(0, 5), mark + QPointF(-5, 0)});
        p.setPen(Qt::NoPen);
        p.setBrush(m.color);
        p.drawPolygon(diamond);
        const QPointF del = plateDeleteCentre(b);
        p.setBrush(m.color);
        p.drawEllipse(del, 8, 8);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(del + QPointF(-3, -3), del + QPointF(3, 3));
        p.drawLine(del + QPointF(-3, 3), del + QPointF(3, -3));
        const QPointF rs = plateResizeCentre(b);
        p.setPen(Qt::NoPen);
        p.setBrush(m.color);
        p.drawEllipse(rs, 8, 8);
        p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(rs + QPointF(-3, -3), rs + QPointF(3, 3));
        const QString label = QStringLiteral("Plate #%1").arg(qulonglong(m.position + 1));
        QFont f = font();
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        const QFontMetricsF fm(f);
        const QSizeF ls(fm.horizontalAdvance(label) + 8, fm.height() + 2);
        // The label is centred across the box with its middle 10 points below the bottom edge.
        const QRectF lr(QPointF(b.center().x() - ls.width() / 2, b.bottom() + 10 - ls.height() / 2), ls);
        QColor lb = m.color;
        lb.setAlphaF(0.8f);
        p.setPen(Qt::NoPen);
        p.setBrush(lb);
        p.drawRoundedRect(lr, 3, 3);
        p.setPen(Qt::white);
        p.drawText(lr, Qt::AlignCenter, label);
    }
    // The rectangle being drawn.
    if (m_markDragStart && m_markDragCurrent) {
        const QRectF r = platemarking::dragRect(*m_markDragStart, *m_markDragCurrent);
        // Yellow while nothing is selected. With a selection, the outline takes the selected
        // track's colour, and its shape unless "New Plate" is pending; an id not found in the list
        // leaves pos 0, which is red.
        QColor c = systemcolors::yellow();
        const platemarking::MarkingState &state = m_session.state();
        BlurShape shape = state.pendingBlurShape;
        if (state.activeTrackID) {
            size_t pos = 0;
            std::optional<BlurShape> activeShape;
            for (size_t i = 0; i < tracks.size(); ++i)
                if (tracks[i].id == *state.activeTrackID) {
                    pos = i;
                    activeShape = tracks[i].shape;
                    break;
                }
            c = platemarking::trackColor(pos);
            if (!state.wantsNewPlate && activeShape)
                shape = *activeShape;
        }
        paintPlateOutline(p, r, shape, c, 2, 0.15, 2, 10);
    }
    // The hint under the picture, where it fits whole.
    if (!hintShown())
        return;
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    const QString text = hint();
    const QRectF hr = hintRect(text);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 153));
    p.drawRoundedRect(hr, 4, 4);
    p.setPen(QColor(255, 255, 255, 204));
    p.drawText(hr, Qt::AlignCenter, text);
}

void PlateMarkingOverlay::mousePressEvent(QMouseEvent *event)
{
    // Only a left press starts a gesture while marking; anything else goes to QWidget's handling.
    if (!m_marking || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    m_pressPos = pos;
    m_dragStarted = false;
    // Every left press starts as a draw and becomes a marker grab only if a marker is hit below.
    m_grab = Grab::draw;
    m_markerRef.reset();
    // Markers lie above the drawing layer; the latest drawn is on top.
    const auto markers = visibleMarkers();
    // Markers are tried from the last one back, so the topmost wins. For each marker, its delete
    // button comes first, then its resize handle, then its box.
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        const QPointF del = plateDeleteCentre(it->box);
        // The delete target is a 24-point square around the 8-point-radius button, a little larger
        // than what is drawn.
        if (QRectF(del - QPointF(12, 12), QSizeF(24, 24)).contains(pos)) {
            if (auto done = platemarking::deleteKeyframe(m_model.plateTracks(), it->ref,
                                                         m_session.state().activeTrackID)) {
                platemarking::MarkingState next = m_session.state();
                next.activeTrackID = done->activeTrackID;
                // The selection goes through setState before the tracks change, so the refresh
                // from applyTracks already sees the new selection.
                setState(next);
                applyTracks(done->tracks);
            }
            m_grab = Grab::none;
            return;
        }
        const QPointF rs = plateResizeCentre(it->box);
        // Within 20 points of the handle's centre counts as a resize, reaching into the box, so a
        // press near the corner resizes rather than moves.
        if (std::hypot(pos.x() - rs.x(), pos.y() - rs.y()) <= 20) {
            m_grab = Grab::resize;
            m_markerRef = it->ref;
            return;
        }
        if (it->box.contains(pos)) {
            m_grab = Grab::move;
            m_markerRef = it->ref;
            return;
        }
    }
}

void PlateMarkingOverlay::mouseMoveEvent(QMouseEvent *event)
{
    // Nothing is grabbed after a non-left press or a delete, so motion does nothing.
    if (m_grab == Grab::none)
        return;
    const QPointF pos = event->position();
    const QPointF d = pos - m_pressPos;
    const double dist = std::hypot(d.x(), d.y());
    if (!m_dragStarted) {
        const double need = m_grab == Grab::resize ? kPlateResizeStartDistance
                            : m_grab == Grab::move ? kPlateMoveStartDistance
                                                   : kPlateDrawStartDistance;
        // Below the gesture's threshold nothing happens. Once it is passed, the gesture stays a
        // drag until release, even if the pointer comes back.
        if (dist < need)
            return;
        m_dragStarted = true;
    }
    switch (m_grab) {
    case Grab::draw:
        // A draw does not start while a marker drag or resize is still recorded.
        if (m_draggingMarkerID || m_resizingMarkerID)
            return;
        // The drawn rectangle starts at the press, not where the threshold was crossed, so it
        // covers the whole drag.
        if (!m_markDragStart)
            m_markDragStart = m_pressPos;
        m_markDragCurrent = pos;
        break;
    case Grab::move:
        // A move or resize grab always has m_markerRef, which the press set when it chose that
        // grab.
        m_draggingMarkerID = m_markerRef->trackID;
        m_markerDragOffset = QSizeF(d.x(), d.y());
        // Moving a marker selects its track, through the shared state, so every tile's bar
        // follows.
        if (m_session.state().activeTrackID != m_markerRef->trackID) {
            platemarking::MarkingState next = m_session.state();
            next.activeTrackID = m_markerRef->trackID;
            setState(next);
        }
        break;
    case Grab::resize:
        m_resizingMarkerID = m_markerRef->trackID;
        // Resizing only records the offset; unlike a move, it does not change the selection.
        m_markerDragOffset = QSizeF(d.x(), d.y());
        break;
    case Grab::none:
        break;
    }
    update();
}

void PlateMarkingOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    const Grab grab = m_grab;
    // The grab is read and cleared first, so every exit path leaves the overlay idle.
    m_grab = Grab::none;
    const QPointF pos = event->position();
    const QPointF d = pos - m_pressPos;
    // A left press that never passed the threshold on an empty spot is a tap; onTap is optional.
    if (grab == Grab::draw && !m_dragStarted && event->button() == Qt::LeftButton) {
        // A click, not a drag: the tile's own click (a strip tile selects its camera).
        m_markDragStart.reset();
        m_markDragCurrent.reset();
        if (onTap)
            onTap();
        return;
    }
    if (grab == Grab::draw && m_dragStarted && m_markDragStart && !m_draggingMarkerID &&
        !m_resizingMarkerID) {
        // The rectangle ends at the release point, which can differ from the last move position.
        platemarking::DrawInput in;
        in.viewRect = platemarking::dragRect(*m_markDragStart, pos);
        in.picture = pictureRect();
        in.videoSize = m_model.videoSizeOf(m_camera);
        in.camera = m_camera;
        // The frame under the playhead when the drag ends, also while playing.
        in.currentTime = m_model.currentTime();
        in.frameRate = m_model.cachedFrameRate();
        if (const auto segment = m_model.currentSegment())
            in.currentSegmentID = segment->id;
        const auto result = platemarking::endDraw(m_model.plateTracks(), m_session.state(), in,
                                                  [] { return QUuid::createUuid(); });
        m_markDragStart.reset();
        m_markDragCurrent.reset();
        // A refused draw (too small) changes neither state nor tracks; the drag points are cleared
        // either way.
        if (result.changed) {
            setState(result.state);
            applyTracks(result.tracks);
        }
    } else if ((grab == Grab::move || grab == Grab::resize) && m_dragStarted && m_markerRef) {
        // The total movement from press to release is used, not the sum of moves; fillSize turns
        // it into fractions of the picture.
        const QSizeF delta(d.x(), d.y());
        const auto next =
            grab == Grab::move
                ? platemarking::moveKeyframe(m_model.plateTracks(), *m_markerRef, delta, fillSize())
                : platemarking::resizeKeyframe(m_model.plateTracks(), *m_markerRef, delta, fillSize());
        m_draggingMarkerID.reset();
        m_resizingMarkerID.reset();
        m_markerDragOffset = {};
        // A stale ref gives no new list, and only the drag display is reset.
        if (next)
            applyTracks(*next);
    }
    // All gesture fields are cleared for every kind of release, then a repaint drops any outline
    // left over from the drag.
    m_markerRef.reset();
    m_markDragStart.reset();
    m_markDragCurrent.reset();
    update();
}
