#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// The hover preview of an event: its strobe frames one after another every 0.35 s, each return
// to the first frame marked by a white flash (0.7 fading to nothing in 0.25 s). Frames are
// letterboxed in 320 by 200, never stretched. Given fewer than two frames it shows the one
// picture (or nothing) still.
class StrobePreview : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int tickMilliseconds = 350;
    static constexpr int flashMilliseconds = 250;

    explicit StrobePreview(QList<QImage> frames, QWidget *parent = nullptr);

    int index() const { return m_index; }
    double flashOpacity() const { return m_flashOpacity; }
    int frameCount() const { return int(m_frames.size()); }
    // One tick: the next frame (wrapping; nothing with no frames); the flash on the wrap.
    void advance();
    // The next index after `index` among `count` frames; 0 for no frames.
    static int nextIndex(int index, int count);

    QSize sizeHint() const override { return QSize(328, 208); }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QList<QImage> m_frames;
    int m_index = 0;
    double m_flashOpacity = 0;
    QTimer *m_ticker;
    QVariantAnimation *m_flash;
};
