/*
 * Connects the widget's repaint to a sink's frameChanged and passes the widget's device-pixel size
 * to the sink. set swaps the connection for a new sink, and the QPointer reads null once the sink
 * is destroyed.
 */
#include "ui/common/ViewSinkLink.h"

#include <QWidget>

ViewSinkLink::~ViewSinkLink()
{
    QObject::disconnect(m_connection);
}

bool ViewSinkLink::set(VideoSink *sink, VideoSink::AspectMode mode, bool requestSize)
{
    if (sink == m_sink)
        return false;
    QObject::disconnect(m_connection);
    m_sink = sink;
    if (m_sink) {
        m_connection = QObject::connect(m_sink, &VideoSink::frameChanged, &m_view,
                                        qOverload<>(&QWidget::update), Qt::QueuedConnection);
        if (requestSize)
            this->requestSize(mode);
    }
    return true;
}

void ViewSinkLink::requestSize(VideoSink::AspectMode mode) const
{
    if (m_sink)
        m_sink->setTargetSize((QSizeF(m_view.size()) * m_view.devicePixelRatioF()).toSize(), mode);
}
