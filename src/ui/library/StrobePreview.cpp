/*
 * Plays a list of images as a looping strobe inside a fixed-size rounded black box, with a white
 * flash each time the loop returns to its first frame. A timer calls advance every
 * tickMilliseconds, which steps the frame index with wraparound. On a wrap to frame 0, the flash
 * animation restarts and fades an opacity from 0.7 to 0. paintEvent draws the current frame and
 * lays that opacity over it as white.
 */
#include "ui/library/StrobePreview.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

StrobePreview::StrobePreview(QList<QImage> frames, QWidget *parent)
    : QWidget(parent), m_frames(std::move(frames)), m_ticker(new QTimer(this)),
      m_flash(new QVariantAnimation(this))
{
    // The widget's size is fixed at its size hint, so layouts cannot stretch the 320 by 200
    // drawing box.
    setFixedSize(sizeHint());
    m_ticker->setInterval(tickMilliseconds);
    connect(m_ticker, &QTimer::timeout, this, &StrobePreview::advance);
    // A single picture (the still thumbnail) does not tick and never flashes.
    if (m_frames.size() >= 2)
        m_ticker->start();
    m_flash->setDuration(flashMilliseconds);
    m_flash->setEasingCurve(QEasingCurve::OutCubic);
    // The flash starts at 70% white and eases out to nothing over flashMilliseconds.
    m_flash->setStartValue(0.7);
    m_flash->setEndValue(0.0);
    connect(m_flash, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_flashOpacity = v.toDouble();
        update();
    });
}

int StrobePreview::nextIndex(int index, int count)
{
    // With no frames the index stays at 0, and paintEvent's range check then draws only the black
    // box.
    if (count <= 0)
        return 0;
    const int next = (index + 1) % count;
    // A negative index still lands in range: index -5 with count 3 gives (-4) % 3 = -1 in C++, and
    // adding 3 yields 2.
    return next < 0 ? next + count : next;
}

void StrobePreview::advance()
{
    m_index = nextIndex(m_index, frameCount());
    // Only a wrap back to the first frame flashes. Stopping first and setting the opacity at once
    // lets a restart cut short a flash still fading, and the repaint below already shows full
    // strength.
    if (m_index == 0 && frameCount() > 0) {
        m_flash->stop();
        m_flashOpacity = 0.7;
        m_flash->start();
    }
    update();
}

void StrobePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The box is inset 4 pixels from the widget's edge and clipped to rounded corners, so both the
    // frame and the flash keep the rounded shape.
    const QRectF box(4, 4, 320, 200);
    QPainterPath clip;
    clip.addRoundedRect(box, 6, 6);
    p.setClipPath(clip);
    p.fillRect(box, Qt::black);
    if (m_index >= 0 && m_index < m_frames.size()) {
        const QImage &frame = m_frames.at(m_index);
        const QSizeF s = frame.deviceIndependentSize();
        // Images with no size are skipped, which avoids dividing by zero in the scale.
        if (s.width() > 0 && s.height() > 0) {
            // The smaller ratio fits the whole image without distortion: a 640 by 480 frame gives
            // min(0.5, 0.4167) = 0.4167, is drawn 266.7 by 200, and is centred with black bars at
            // the sides.
            const double scale = std::min(box.width() / s.width(), box.height() / s.height());
            const QSizeF drawn = s * scale;
            p.drawImage(QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                               drawn.width(), drawn.height()),
                        frame);
        }
    }
    // The flash is painted after the frame, so it brightens the picture while it fades.
    if (m_flashOpacity > 0) {
        p.setOpacity(m_flashOpacity);
        p.fillRect(box, Qt::white);
    }
}
