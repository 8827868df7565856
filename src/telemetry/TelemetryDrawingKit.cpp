#include "telemetry/TelemetryDrawingKit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace telemetrydrawing
{

double gaugeLabelBaseline(double yUpTop, double u, const QFontMetricsF &metrics)
{
    return yUpTop - std::max(14 * u, 3.0 + metrics.capHeight());
}

void fillPolygon(const YUpPainter &up, double cx, double cy, std::initializer_list<QPointF> points,
                 bool mirror, const QColor &colour)
{
    QPolygonF polygon;
    for (const QPointF &p : points)
        polygon << up.point(cx + (mirror ? -p.x() : p.x()), cy + p.y());
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(polygon);
    path.closeSubpath();
    QPainter &painter = up.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, colour);
    painter.restore();
}

void fillBarArrow(const YUpPainter &up, double cx, double cy, double a, bool mirror, const QColor &colour)
{
    fillPolygon(up, cx, cy,
                {{-0.48 * a, 0},
                 {0.08 * a, 0.5 * a},
                 {0.08 * a, 0.18 * a},
                 {0.48 * a, 0.18 * a},
                 {0.48 * a, -0.18 * a},
                 {0.08 * a, -0.18 * a},
                 {0.08 * a, -0.5 * a}},
                mirror, colour);
}

double aspect(const QImage &image)
{
    if (image.isNull() || image.height() <= 0)
        return 0;
    return double(image.width()) / double(image.height());
}

void drawImageTurned(const YUpPainter &up, const QImage &image, double cx, double cy, double w, double h,
                     double degreesCcw)
{
    if (image.isNull())
        return;
    QPainter &painter = up.painter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(up.point(cx, cy));
    if (std::isfinite(degreesCcw))
        painter.rotate(YUpPainter::rotationDegrees(degreesCcw * std::numbers::pi / 180.0));
    painter.drawImage(QRectF(-w / 2, -h / 2, w, h), image);
    painter.restore();
}

} // namespace telemetrydrawing
