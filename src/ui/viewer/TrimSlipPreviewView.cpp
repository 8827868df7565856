/*
 * Draws the trim and slip preview. Two video views sit on panes computed from the widget size, and
 * the view itself paints a red divider between them. A mouse-transparent overlay on top draws the
 * slip still or spinner, the OUT/IN titles, the camera chips and the frame badge. setState pushes
 * the sinks and state, and a timer steps the spinner only while a visible slip waits for its
 * still.
 */
#include "ui/viewer/TrimSlipPreviewView.h"

#include "platform/drawing/SystemColors.h"
#include "ui/common/VideoView.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace
{

QFont previewFont(int pixels, bool bold, bool mono = false)
{
    // Monospaced text uses the system fixed font; other text starts from the default font.
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void capsule(QPainter &p, const QRectF &r, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A corner radius of half the height gives round ends.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// The title on its capsule, centred at the top of a pane with 6 points above it.
void titleBadge(QPainter &p, const QRectF &pane, const QString &title, const QColor &colour)
{
    const QFont f = previewFont(10, true);
    const QFontMetricsF fm(f);
    // Pads the text by 8 on each side and 2 above and below.
    const QSizeF s(fm.horizontalAdvance(title) + 16, fm.height() + 4);
    const QRectF r(QPointF(pane.center().x() - s.width() / 2, pane.top() + 6), s);
    capsule(p, r, QColor(0, 0, 0, int(0.6 * 255)));
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, title);
}

// The camera's name at the bottom-leading corner of a pane, 6 points in.
void cameraChip(QPainter &p, const QRectF &pane, const QString &camera)
{
    const QFont f = previewFont(11, false);
    const QFontMetricsF fm(f);
    const QSizeF s(fm.horizontalAdvance(camera) + 12, fm.height() + 4);
    const QRectF r(QPointF(pane.left() + 6, pane.bottom() - 6 - s.height()), s);
    capsule(p, r, QColor(0, 0, 0, int(0.6 * 255)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, camera);
}

} // namespace

// Paints above the two video views: the still of a slip, the spinner, titles, chips and the
// frame badge. Transparent to the mouse.
class TrimSlipPreviewView::Overlay : public QWidget
{
  public:
    explicit Overlay(TrimSlipPreviewView *owner) : QWidget(owner), m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        // Reads the owner's private state and spinner step through the friend declaration.
        const State &s = m_owner->m_state;
        const trimpreview::Panes panes = m_owner->panes();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (s.kind == Kind::slip) {
            p.fillRect(panes.right, Qt::black);
            if (s.still && !s.still->isNull()) {
                p.save();
                p.setClipRect(panes.right);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                // The still is fitted to the pane's size and then moved to the pane's corner, and
                // the clip keeps it inside the pane.
                p.drawImage(VideoView::frameRect(QSizeF(s.still->size()), panes.right.size(),
                                                 VideoSink::AspectMode::fit)
                                .translated(panes.right.topLeft()),
                            *s.still);
                p.restore();
            } else {
                const QRectF r(panes.right.center() - QPointF(10, 10), QSizeF(20, 20));
                QPen pen(Qt::white, 2.5);
                pen.setCapStyle(Qt::RoundCap);
                p.setPen(pen);
                // Angles are in sixteenths of a degree. The 270-degree arc's start drops 30
                // degrees per step, so 12 steps of 80 ms turn it clockwise once every 960 ms.
                p.drawArc(r, -m_owner->m_spinStep * 30 * 16, 270 * 16);
            }
        }
        const QColor out = systemcolors::red(), in = systemcolors::green();
        // Only a title reading exactly OUT is red; any other text is green.
        titleBadge(p, panes.left, s.leftTitle, s.leftTitle == QLatin1String("OUT") ? out : in);
        titleBadge(p, panes.right, s.rightTitle, s.rightTitle == QLatin1String("OUT") ? out : in);
        cameraChip(p, panes.left, s.leftCamera);
        cameraChip(p, panes.right, s.rightCamera);
        // Slips never show the badge, because their delta is replaced with none.
        const QString badge =
            trimpreview::frameBadgeText(s.kind == Kind::trim ? s.trimFrameDelta : std::nullopt);
        if (!badge.isEmpty()) {
            const QFont f = previewFont(13, true, true);
            const QFontMetricsF fm(f);
            const QSizeF size(fm.horizontalAdvance(badge) + 16, fm.height() + 8);
            // The badge is centred on the whole view, which puts it over the divider.
            const QRectF r(QPointF(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2),
                           size);
            capsule(p, r, QColor(0, 0, 0, int(0.75 * 255)));
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, badge);
        }
    }

  private:
    TrimSlipPreviewView *m_owner;
};

TrimSlipPreviewView::TrimSlipPreviewView(QWidget *parent) : QWidget(parent)
{
    m_left = new VideoView(this);
    m_right = new VideoView(this);
    m_overlay = new Overlay(this);
    m_spin.setInterval(80);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees wrap back to the start.
        m_spinStep = (m_spinStep + 1) % 12;
        m_overlay->update();
    });
}

bool TrimSlipPreviewView::showsSpinner() const
{
    // A slip with no still, or with a null image, shows the spinner.
    return m_state.kind == Kind::slip && !(m_state.still && !m_state.still->isNull());
}

void TrimSlipPreviewView::setState(const State &state)
{
    m_state = state;
    m_left->setSink(state.leftSink);
    // A slip's right pane has no live sink, so its view is detached and hidden and the overlay
    // paints there.
    m_right->setSink(state.kind == Kind::trim ? state.rightSink : nullptr);
    m_right->setVisible(state.kind == Kind::trim);
    // The spinner turns only while it shows; a hidden or finished preview costs nothing.
    if (showsSpinner() && isVisible())
        m_spin.start();
    else
        m_spin.stop();
    // Both repaint: the view for the divider, and the overlay for the titles, chips, badge and
    // still.
    update();
    m_overlay->update();
}

void TrimSlipPreviewView::setPaneOverlays(QWidget *left, QWidget *right)
{
    m_leftPlates = left;
    m_rightPlates = right;
    // Both widgets are dereferenced, so neither may be null; once they are children, they are
    // placed like the video views.
    left->setParent(this);
    right->setParent(this);
    placeChildren();
}

void TrimSlipPreviewView::placeChildren()
{
    const trimpreview::Panes p = panes();
    m_left->setGeometry(p.left.toAlignedRect());
    m_right->setGeometry(p.right.toAlignedRect());
    if (m_leftPlates) {
        m_leftPlates->setGeometry(p.left.toAlignedRect());
        m_rightPlates->setGeometry(p.right.toAlignedRect());
        // The plates go above the video views, and then the overlay goes above everything so the
        // titles stay on top.
        m_leftPlates->raise();
        m_rightPlates->raise();
    }
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void TrimSlipPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void TrimSlipPreviewView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Children cover the panes, so only the divider strip between them shows this red.
    p.fillRect(panes().divider, systemcolors::red());
}

void TrimSlipPreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // setState starts the timer only while the view is visible, so showing it must start the timer
    // for a pending still.
    if (showsSpinner())
        m_spin.start();
}

void TrimSlipPreviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spin.stop();
}
