/*
 * Maps each transition case to its stored name, and reads a name back by comparing it against
 * every case's name in turn.
 */
#include "highlights/ClipTransition.h"

QString ClipTransition::rawValue() const
{
    switch (m_case) {
    case cut:
        return QStringLiteral("cut");
    case crossDissolve:
        return QStringLiteral("crossDissolve");
    case whiteFlash:
        return QStringLiteral("whiteFlash");
    case blackFade:
        return QStringLiteral("blackFade");
    }
    // A value outside the listed cases is written as "cut".
    return QStringLiteral("cut");
}

std::optional<ClipTransition> ClipTransition::fromRawValue(const QString &raw)
{
    for (Case c : allCases())
        if (ClipTransition(c).rawValue() == raw)
            return ClipTransition(c);
    return std::nullopt;
}
