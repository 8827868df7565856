/*
 * Warms fonts by measuring and drawing a fixed string of common characters in each one. start
 * hands a shared queue of fonts to a chain of zero-delay timers. Each timer loads one font and
 * schedules the next, so the GUI thread spends only one font's work per turn of the event loop.
 */
#include "ui/common/FontWarmup.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace fontwarmup
{

namespace
{

const QString &commonCharacters()
{
    static const QString text = QStringLiteral(
        "0123456789 :.,-+/%()×↺ ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz km/h mph");
    return text;
}

void next(QPointer<QObject> context, std::shared_ptr<QList<QFont>> fonts)
{
    // The QPointer becomes null once context is destroyed, which ends the chain. An empty queue
    // ends it too.
    if (!context || fonts->isEmpty())
        return;
    // The timer is also bound to context, so a call still pending is dropped when context is
    // destroyed.
    QTimer::singleShot(0, context, [context, fonts] {
        load(fonts->takeFirst());
        next(context, fonts);
    });
}

} // namespace

void load(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(commonCharacters());
    // Drawn once so that the glyphs' pictures are in the font's cache too.
    QImage scratch(QSize(int(std::min(width, 4000.0)) + 4, int(metrics.height()) + 4),
                   QImage::Format_ARGB32_Premultiplied);
    // A null image means allocation failed. In that case only the metrics have been loaded.
    if (scratch.isNull())
        return;
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.drawText(QPointF(0, metrics.ascent()), commonCharacters());
}

void start(QObject *context, QList<QFont> fonts)
{
    next(context, std::make_shared<QList<QFont>>(std::move(fonts)));
}

} // namespace fontwarmup
