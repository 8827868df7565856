/*
 * Memoises tinted symbol icons in a function-local hash keyed by every input, falling back to the
 * theme's icon when Symbols renders nothing. setIcon skips buttons that already hold the same
 * icon.
 */
#include "ui/common/TintedIcons.h"

#include "platform/drawing/Symbols.h"

#include <QAbstractButton>
#include <QHash>
#include <QPixmap>

namespace tintedicons
{

namespace
{

// The icons made so far; the windows use a few dozen.
QHash<QString, QIcon> &tintedIconsMade()
{
    static QHash<QString, QIcon> icons;
    return icons;
}

} // namespace

QIcon icon(const QString &symbol, const QColor &colour, double pointSize, double scale)
{
    // The colour goes in as its 64-bit RGBA in hex and the sizes with ten significant digits, so
    // 12 and 12.5 points make two entries.
    const QString key = symbol + QLatin1Char('|') + QString::number(colour.rgba64(), 16) + QLatin1Char('|') +
                        QString::number(pointSize, 'g', 10) + QLatin1Char('|') +
                        QString::number(scale, 'g', 10);
    QHash<QString, QIcon> &icons = tintedIconsMade();
    const auto found = icons.constFind(key);
    if (found != icons.constEnd())
        return *found;
    const QImage image = Symbols::cachedTinted(symbol, pointSize, Symbols::Weight::regular, colour, scale);
    // The fallback icon is cached as well, so a symbol that cannot be rendered is not tried again
    // under the same key.
    const QIcon made = image.isNull() ? Symbols::icon(symbol) : QIcon(QPixmap::fromImage(image));
    // Bounded against a caller that asks for ever new sizes.
    if (icons.size() >= 1024)
        icons.clear();
    icons.insert(key, made);
    return made;
}

void setIcon(QAbstractButton *button, const QIcon &icon)
{
    // A null button is ignored. An icon handed out again from the hash shares its cache key with
    // the button's copy, so repeated calls set nothing.
    if (!button || button->icon().cacheKey() == icon.cacheKey())
        return;
    button->setIcon(icon);
}

} // namespace tintedicons
