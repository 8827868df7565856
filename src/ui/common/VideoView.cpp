#include "ui/common/VideoView.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

VideoView::VideoView(QWidget *parent) : QWidget(parent), m_link(*this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoView::setSink(VideoSink *sink)
{
    if (m_link.set(sink, m_mode, m_requestsSize))
        update();
}

void VideoView::setAspectMode(VideoSink::AspectMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    requestSize();
    update();
}

QRectF VideoView::frameRect(const QSizeF &imageSize, const QSizeF &viewSize, VideoSink::AspectMode mode)
{
    if (imageSize.isEmpty() || viewSize.isEmpty())
        return {};
    const double sx = viewSize.width() / imageSize.width();
    const double sy = viewSize.height() / imageSize.height();
    const double s = mode == VideoSink::AspectMode::fit ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size = imageSize * s;
    return QRectF(QPointF((viewSize.width() - size.width()) / 2, (viewSize.height() - size.height()) / 2),
                  size);
}

QRect VideoView::pixelRect(const QSize &imageSize, const QSize &viewSize, VideoSink::AspectMode mode)
{
    const QRectF fitted = frameRect(imageSize, viewSize, mode);
    if (fitted.isEmpty())
        return {};
    // Scaling it would move no edge by two pixels or more.
    if (std::abs(fitted.width() - imageSize.width()) >= 2 ||
        std::abs(fitted.height() - imageSize.height()) >= 2)
        return {};
    return QRect(
        QPoint((viewSize.width() - imageSize.width()) / 2, (viewSize.height() - imageSize.height()) / 2),
        imageSize);
}

void VideoView::setRequestsSize(bool on)
{
    if (on == m_requestsSize)
        return;
    m_requestsSize = on;
    requestSize();
}

void VideoView::requestSize()
{
    if (m_requestsSize)
        m_link.requestSize(m_mode);
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    requestSize();
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage image = sink() ? sink()->latest().image : QImage();
    if (image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Frames already come at the view's pixel size: copied as they are, and only the bars around
    // them painted black. (On a scaled screen the painter scales whatever it draws.)
    const QRect pixels = devicePixelRatioF() == 1 ? pixelRect(image.size(), size(), m_mode) : QRect();
    if (!pixels.isNull()) {
        for (const QRect &bar : QRegion(rect()).subtracted(QRegion(pixels)))
            painter.fillRect(bar, Qt::black);
        painter.drawImage(pixels.topLeft(), image);
        return;
    }
    // A frame made for an older size is scaled here until the next one arrives.
    painter.fillRect(rect(), Qt::black);
    const QSizeF logical = QSizeF(image.size()) / devicePixelRatioF();
    const QRectF target = frameRect(logical, size(), m_mode);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}
