/*
 * Creates reels and converts their creation time between QDateTime and seconds counted from the
 * 2001 reference date.
 */
#include "highlights/Compilation.h"

#include <QTimeZone>

Compilation Compilation::make(const QString &name, const QDateTime &now)
{
    Compilation compilation;
    compilation.id = QUuid::createUuid();
    compilation.name = name;
    compilation.createdAt = referenceSeconds(now);
    return compilation;
}

double Compilation::totalOutputDuration() const
{
    double sum = 0;
    for (const CompilationClip &clip : clips)
        sum += clip.outputDuration();
    return sum;
}

double Compilation::referenceSeconds(const QDateTime &time)
{
    // For example, 2001-01-01 00:00:00 UTC is 978307200000 ms, which gives 0.
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

QDateTime Compilation::createdAtDateTime() const
{
    // The multiplication result is truncated toward zero to whole milliseconds before conversion.
    return QDateTime::fromMSecsSinceEpoch(qint64((createdAt + referenceDateOffset) * 1000.0), Qt::UTC);
}
