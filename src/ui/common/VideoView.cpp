#include "ui/common/VideoView.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

VideoView::VideoView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoView::setSink(VideoSink *sink)
{
    if (sink == m_sink)
        return;
    disconnect(m_connection);
    m_sink = sink;
    if (m_sink) {
        m_connection = connect(m_sink, &VideoSink::frameChanged, this, qOverload<>(&QWidget::update),
                               Qt::QueuedConnection);
        requestSize();
    }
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

void VideoView::setRequestsSize(bool on)
{
    if (on == m_requestsSize)
        return;
    m_requestsSize = on;
    requestSize();
}

void VideoView::requestSize()
{
    if (m_sink && m_requestsSize)
        m_sink->setTargetSize((QSizeF(size()) * devicePixelRatioF()).toSize(), m_mode);
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    requestSize();
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_sink)
        return;
    const QImage image = m_sink->latest().image;
    if (image.isNull())
        return;
    // Frames already come at the view's pixel size; a frame made for an older size is scaled
    // here until the next one arrives.
    const QSizeF logical = QSizeF(image.size()) / devicePixelRatioF();
    const QRectF target = frameRect(logical, size(), m_mode);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}
