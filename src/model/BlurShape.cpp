/*
 * Converts BlurShape to and from its stored text; every case other than ellipse is written as
 * "rectangle".
 */
#include "model/BlurShape.h"

QString BlurShape::rawValue() const
{
    return m_case == ellipse ? QStringLiteral("ellipse") : QStringLiteral("rectangle");
}

std::optional<BlurShape> BlurShape::fromRawValue(const QString &raw)
{
    // Exact, case-sensitive match; any other text gives nullopt.
    if (raw == QLatin1String("rectangle"))
        return BlurShape(rectangle);
    if (raw == QLatin1String("ellipse"))
        return BlurShape(ellipse);
    return std::nullopt;
}
