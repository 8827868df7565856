#include "model/CameraLabels.h"

#include <QTextBoundaryFinder>

namespace
{

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The first n grapheme clusters of text, or nothing when text has fewer.
QString firstCharacters(const QString &text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int counted = 0;
    while (counted < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return {};
        ++counted;
        if (counted == n)
            return text.left(next);
    }
    return {};
}

} // namespace

const QStringList &CameraLabels::all()
{
    static const QStringList labels = {
        QStringLiteral("Front"),          QStringLiteral("Rear"),        QStringLiteral("Left Repeater"),
        QStringLiteral("Right Repeater"), QStringLiteral("Left Pillar"), QStringLiteral("Right Pillar"),
    };
    return labels;
}

const QStringList &CameraLabels::cameraNames()
{
    static const QStringList names = {
        QStringLiteral("front"),          QStringLiteral("back"),        QStringLiteral("left_repeater"),
        QStringLiteral("right_repeater"), QStringLiteral("left_pillar"), QStringLiteral("right_pillar"),
    };
    return names;
}

QString CameraLabels::labelForCameraName(const QString &cameraName)
{
    const qsizetype i = cameraNames().indexOf(cameraName);
    return i < 0 ? QString() : all().at(i);
}

QString CameraLabels::cameraNameForLabel(const QString &label)
{
    const qsizetype i = all().indexOf(label);
    return i < 0 ? QString() : cameraNames().at(i);
}

QString CameraLabels::baseName(const QString &fileName)
{
    const QString name = lastComponent(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString CameraLabels::pathExtension(const QString &fileName)
{
    const QString name = lastComponent(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString CameraLabels::minuteKey(const QString &baseName)
{
    return firstCharacters(baseName, 16);
}

QString CameraLabels::cameraName(const QString &baseName)
{
    const QString lower = baseName.toLower();
    const qsizetype dash = lower.lastIndexOf(QLatin1Char('-'));
    if (dash < 0)
        return {};
    return lower.mid(dash + 1);
}

QString CameraLabels::minuteKeyOfFile(const QString &path)
{
    return minuteKey(baseName(path));
}

QString CameraLabels::cameraNameOfFile(const QString &path)
{
    return cameraName(baseName(path));
}
