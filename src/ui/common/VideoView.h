#pragma once

#include "ui/common/ViewSinkLink.h"
#include "viewer/media/VideoSink.h"

#include <QWidget>

// Shows the latest frame of a video sink, fitted inside (letterboxed) or filling (cropped) the
// widget. The view tells the sink its pixel size, so the player scales frames on its own thread
// and painting only copies them. Switching the sink only changes what is painted: no player or
// decoder is touched. GUI thread only.
class VideoView : public QWidget
{
    Q_OBJECT

  public:
    explicit VideoView(QWidget *parent = nullptr);

    // The sink shown (not owned; null shows black). The view lets go of a sink destroyed first.
    void setSink(VideoSink *sink);
    VideoSink *sink() const { return m_link.sink(); }
    void setAspectMode(VideoSink::AspectMode mode);
    VideoSink::AspectMode aspectMode() const { return m_mode; }
    // Whether the view tells its sink the pixel size to scale to (default). A second view of
    // the same sink turns it off so the two do not take turns re-rendering; it scales the
    // frame the first one asked for while painting.
    void setRequestsSize(bool on);
    bool requestsSize() const { return m_requestsSize; }

    // Where a frame of imageSize is drawn in a view of viewSize: centred, aspect kept.
    static QRectF frameRect(const QSizeF &imageSize, const QSizeF &viewSize, VideoSink::AspectMode mode);
    // Where a frame of imageSize pixels made for a view of viewSize pixels (the sink's even sizes
    // are within two pixels of the fitted or covering size) is drawn pixel for pixel: centred on
    // whole pixels. Null for a frame of another size (one made for an older size), which is
    // scaled into frameRect instead.
    static QRect pixelRect(const QSize &imageSize, const QSize &viewSize, VideoSink::AspectMode mode);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void requestSize();

    ViewSinkLink m_link;
    VideoSink::AspectMode m_mode = VideoSink::AspectMode::fit;
    bool m_requestsSize = true;
};
