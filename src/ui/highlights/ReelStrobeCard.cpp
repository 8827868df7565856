/*
 * Draws a floating card that animates preview frames. A 150 ms timer calls tick(): with fewer than
 * two frames it advances a spinner, otherwise it advances the ReelStrobeCycle. Whenever advance()
 * reports true, the flash jumps to 0.7, and a 16 ms timer fades it back to 0. paintEvent draws
 * either the spinner ring or the cycle's current frame, with the flash as a white overlay.
 */
#include "ui/highlights/ReelStrobeCard.h"

#include <QPainter>
#include <QPainterPath>

// Transparent for input at the window system too: a card moved over the pointer (kept on the
// screen) neither takes its clicks nor makes the list lose the pointer.
ReelStrobeCard::ReelStrobeCard(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(328, 208);
    // The ticker starts at construction and runs for the card's whole life, spinner phase
    // included.
    m_ticker.setInterval(150);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &ReelStrobeCard::tick);
    m_ticker.start();
    // The flash fades out over 0.25 s (ease-out) in small steps.
    m_fade.setInterval(16);
    connect(&m_fade, &QTimer::timeout, this, [this] {
        // Each 16 ms step subtracts 0.7·16/250·(0.5 + flash/0.7), so the flash fades faster while
        // bright. From 0.7 the first step is 0.0448·1.5 = 0.0672, giving 0.6328; near 0 a step is
        // about 0.0224. It is clamped at 0, and the timer then stops.
        m_flash = std::max(0.0, m_flash - 0.7 * 16.0 / 250.0 * (0.5 + m_flash / 0.7));
        if (m_flash <= 0)
            m_fade.stop();
        update();
    });
}

void ReelStrobeCard::setFrames(const std::vector<QImage> &frames, uint64_t identity)
{
    // The frames are stored before the cycle is told their count, so the index the cycle reports
    // refers to this set.
    m_frames = frames;
    m_cycle.setFrames(static_cast<int>(frames.size()), identity);
    update();
}

void ReelStrobeCard::tick()
{
    if (m_frames.size() < 2) {
        ++m_spin;
        update();
        return;
    }
    if (m_cycle.advance()) {
        // Set whenever advance() reports true; the peak overlay alpha is int(0.7·255) = 178.
        m_flash = 0.7;
        m_fade.start();
    }
    update();
}

void ReelStrobeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(4, 4, 320, 200);
    QPainterPath shape;
    shape.addRoundedRect(card, 6, 6);
    painter.setClipPath(shape);
    // The spinner also shows if the cycle's index lies beyond the stored frames.
    if (m_frames.size() < 2 || m_cycle.index() >= static_cast<int>(m_frames.size())) {
        painter.fillRect(card, Qt::black);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(card.center().x() - 10, card.center().y() - 10, 20, 20);
        // Angles are in 1/16 degree. m_spin % 12 gives 12 positions 30° apart, and a negative
        // start turns the 270° arc clockwise.
        painter.drawArc(ring, -(m_spin % 12) * 30 * 16, 270 * 16);
        return;
    }
    const QImage &frame = m_frames[m_cycle.index()];
    // Scaled to fit inside the card with its aspect kept and centred. The bars beside or above it
    // are left unpainted and so stay transparent under the translucent background.
    const QSizeF fit = QSizeF(frame.size()).scaled(card.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(card.center().x() - fit.width() / 2, card.center().y() - fit.height() / 2,
                             fit.width(), fit.height()),
                      frame);
    if (m_flash > 0)
        painter.fillRect(card, QColor(255, 255, 255, int(m_flash * 255)));
}
