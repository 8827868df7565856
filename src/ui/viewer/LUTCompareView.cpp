/*
 * Paints the compare layer from the State its owner sets and from the newest image of the mirror
 * sink, which is reached through ViewSinkLink. setState() and a changed sink schedule a repaint,
 * and a resize asks the sink for the new size. paintEvent lays everything on pictureRect() in this
 * order: the mirror in the first half, the divider, the full-frame hand-over mirror, then the
 * labels. Later items paint over earlier ones.
 */
#include "ui/viewer/LUTCompareView.h"

#include "ui/common/VideoView.h"
#include "viewer/media/VideoSink.h"

#include <QFontDatabase>
#include <QPainter>

namespace
{
QFont labelFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);
    f.setBold(true);
    return f;
}
} // namespace

LUTCompareView::LUTCompareView(QWidget *parent) : QWidget(parent), m_link(*this)
{
    // Clicks pass through to the main view beneath. Leaving out the system background keeps the
    // graded picture visible wherever nothing is painted.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void LUTCompareView::setMirrorSink(VideoSink *sink)
{
    // Repaints only when the link's set() returns true.
    if (m_link.set(sink, VideoSink::AspectMode::fit))
        update();
}

void LUTCompareView::setState(const State &state)
{
    m_state = state;
    update();
}

void LUTCompareView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_link.requestSize(VideoSink::AspectMode::fit);
}

QRectF LUTCompareView::pictureRect() const
{
    // With no video size known, the whole layer counts as the picture.
    if (m_state.videoSize.isEmpty())
        return rect();
    return VideoView::frameRect(m_state.videoSize, QSizeF(size()), VideoSink::AspectMode::fit);
}

void LUTCompareView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF frame = pictureRect();
    const lutcompare::Layers layers = this->layers();
    // One image is fetched per paint, so both mirror draws show the same frame. The image is null
    // when there is no sink, and then nothing of the mirror is drawn.
    const QImage mirror = mirrorSink() ? mirrorSink()->latest().image : QImage();
    // The mirror is drawn only when its layer exists and it is ready, clipped to the left or top
    // half. The other half shows the graded main view beneath.
    auto drawMirror = [&](const QRectF &clip) {
        if (mirror.isNull())
            return;
        p.save();
        p.setClipRect(clip);
        // Black behind it, as a layer of its own would be: the graded picture must not show
        // through the mirror's letterbox.
        p.fillRect(clip, Qt::black);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is in device pixels, and dividing by the ratio gives its logical size.
        // Example: 3840×2160 at ratio 2 is fitted as 1920×1080, then shifted to the frame's
        // top-left.
        const QSizeF logical = QSizeF(mirror.size()) / devicePixelRatioF();
        p.drawImage(VideoView::frameRect(logical, frame.size(), VideoSink::AspectMode::fit)
                        .translated(frame.topLeft()),
                    mirror);
        p.restore();
    };
    // The mirror's layer is there but invisible until the mirror is ready.
    if (layers.mirrorLayer && layers.mirrorShown)
        drawMirror(lutcompare::splitMask(frame, true, layers.horizontal, true));
    if (layers.divider) {
        QColor white(Qt::white);
        white.setAlphaF(0.85f);
        p.fillRect(lutcompare::dividerRect(frame, layers.horizontal), white);
    }
    // Drawn after the divider, so during hand-over the mirror covers the line as well as the whole
    // frame.
    if (layers.handOverLayer)
        drawMirror(frame);

    p.setFont(labelFont());
    for (const lutcompare::Label &label : lutcompare::labels(frame, m_state.inputs.lutBypassed,
                                                             m_state.inputs.lutSplitMode, m_state.lutName)) {
        const QRectF box = label.box.marginsRemoved(label.padding);
        // A soft dark edge keeps the text legible on any picture.
        p.setPen(QColor(0, 0, 0, int(0.8 * 255 / 2)));
        for (const QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
            p.drawText(box.translated(d), int(label.alignment), label.text);
        p.setPen(lutcompare::labelColor(label.style));
        p.drawText(box, int(label.alignment), label.text);
    }
}
