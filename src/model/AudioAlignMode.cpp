/*
 * Maps the two alignment cases to and from their stored words; fromRawValue matches exactly, so
 * any other text gives nullopt.
 */
#include "model/AudioAlignMode.h"

QString AudioAlignMode::rawValue() const
{
    return m_case == end ? QStringLiteral("end") : QStringLiteral("start");
}

std::optional<AudioAlignMode> AudioAlignMode::fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("start"))
        return AudioAlignMode(start);
    if (raw == QLatin1String("end"))
        return AudioAlignMode(end);
    return std::nullopt;
}
