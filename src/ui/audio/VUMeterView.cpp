/*
 * Paints a level bar and a peak marker from two values clamped to 0...1. setValues and setVertical
 * store the state and schedule a repaint, and paintEvent draws the track, the bar and the marker.
 * It places them with the static barRect and peakRect, which depend only on the size, the value
 * and the orientation, so the layout can be checked without painting.
 */
#include "ui/audio/VUMeterView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
float unit(float v)
{
    // NaN and infinities become 0, so a bad sample shows an empty bar rather than feeding a
    // non-finite number into the geometry.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
} // namespace

VUMeterView::VUMeterView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void VUMeterView::setValues(float level, float peak)
{
    level = unit(level);
    peak = unit(peak);
    // The comparison comes after clamping, so values that clamp alike cause no repaint: 1.4
    // followed by 2.0 both store 1.
    if (level == m_level && peak == m_peak)
        return;
    m_level = level;
    m_peak = peak;
    update();
}

void VUMeterView::setVertical(bool vertical)
{
    m_vertical = vertical;
    update();
}

QRectF VUMeterView::barRect(const QSizeF &size, float level, bool vertical)
{
    const double w = size.width(), h = size.height();
    if (vertical) {
        // A vertical bar grows up from the bottom. At h = 100 and level 0.3 the rect runs from y =
        // 70 to y = 100.
        const double len = std::max(h * double(unit(level)), 0.0);
        return QRectF(0, h - len, w, len);
    }
    return QRectF(0, 0, std::max(w * double(unit(level)), 0.0), h);
}

std::optional<QRectF> VUMeterView::peakRect(const QSizeF &size, float peak, bool vertical)
{
    // The comparison is negated so that NaN also gives no marker.
    if (!(peak > 0.02f))
        return std::nullopt;
    const double w = size.width(), h = size.height();
    const double p = unit(peak);
    if (vertical) {
        // The marker is 2 px thick and centred on the peak line. The max with 1 keeps it inside
        // the widget at peak 1, where y = 1 gives a rect from 0 to 2 instead of from -1.
        const double y = std::max(h - h * p, 1.0);
        return QRectF(0, y - 1, w, 2);
    }
    const double x = std::max(w * p, 1.0);
    return QRectF(x - 1, 0, 2, h);
}

void VUMeterView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = this->size();
    const double cross = m_vertical ? size.width() : size.height();
    // Half the thickness across the bar, so the track's ends are fully round.
    const double radius = cross / 2;
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.13);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);

    const QRectF bar = barRect(size, m_level, m_vertical);
    if (bar.width() > 0 && bar.height() > 0) {
        // The gradient spans the bar itself: every bar runs from green at its start to red.
        QLinearGradient g = m_vertical ? QLinearGradient(bar.bottomLeft(), bar.topLeft())
                                       : QLinearGradient(bar.topLeft(), bar.topRight());
        g.setColorAt(0.0, QColor(52, 199, 89));
        g.setColorAt(0.6, QColor(52, 199, 89));
        g.setColorAt(0.75, QColor(255, 204, 0));
        g.setColorAt(0.88, QColor(255, 149, 0));
        g.setColorAt(1.0, QColor(255, 59, 48));
        p.setBrush(g);
        // The radii are capped at half the bar's own sides so a short bar's corners stay inside
        // it. For example, a bar only 3 px long gets a radius of 1.5.
        p.drawRoundedRect(bar, std::min(radius, bar.width() / 2), std::min(radius, bar.height() / 2));
    }
    if (const auto marker = peakRect(size, m_peak, m_vertical)) {
        // An alpha of 0.85, which is 216 of 255.
        p.setBrush(QColor(255, 255, 255, int(0.85 * 255)));
        p.drawRoundedRect(*marker, 1, 1);
    }
}
