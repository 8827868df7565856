#pragma once

#include "viewer/media/VideoSink.h"

#include <QPointer>

class QWidget;

// The sink a widget paints: the widget is repainted on each new frame, the link lets go of a sink
// destroyed first, and it tells the sink the widget's pixel size so the player scales frames on
// its own thread. GUI thread only; the widget owns the link.
class ViewSinkLink
{
  public:
    explicit ViewSinkLink(QWidget &view) : m_view(view) {}
    ~ViewSinkLink();
    ViewSinkLink(const ViewSinkLink &) = delete;
    ViewSinkLink &operator=(const ViewSinkLink &) = delete;

    // Follows `sink` (null: none) and asks it for the widget's size in `mode`. False when it was
    // the sink followed already (nothing done).
    bool set(VideoSink *sink, VideoSink::AspectMode mode, bool requestSize = true);
    VideoSink *sink() const { return m_sink; }
    // Tells the sink, when there is one, the widget's size in device pixels.
    void requestSize(VideoSink::AspectMode mode) const;

  private:
    QWidget &m_view;
    QPointer<VideoSink> m_sink;
    QMetaObject::Connection m_connection;
};
