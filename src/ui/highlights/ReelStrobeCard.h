#pragma once

#ifndef Q_MOC_RUN
#include "ui/highlights/ReelClipFrameCache.h"
#endif

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <vector>

// The strobe preview card (320 × 200 and a 4-point margin): a spinner until at least two frames
// are there, then the frames one after another every 0.15 s with a white flash each time the
// series starts over. A floating window that takes no focus or mouse grab, so the pointer
// leaving the thumbnail still reaches the list. GUI thread only.
class ReelStrobeCard : public QWidget
{
    Q_OBJECT

  public:
    explicit ReelStrobeCard(QWidget *parent = nullptr);

    // New frames (another load or another clip) restart the cycle at frame 0.
    void setFrames(const std::vector<QImage> &frames, uint64_t identity);
    const ReelStrobeCycle &cycle() const { return m_cycle; }
    double flashOpacity() const { return m_flash; }
    // One tick of the 0.15 s timer.
    void tick();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    std::vector<QImage> m_frames;
    ReelStrobeCycle m_cycle;
    double m_flash = 0;
    QTimer m_ticker;
    QTimer m_fade;
    int m_spin = 0;
};
