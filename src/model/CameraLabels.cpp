/*
 * Builds the camera label and file-name lists from CameraTable once each, maps between labels and
 * camera names through CameraTable, and splits a minute file's name into base name, extension,
 * minute key and camera name. The *OfFile helpers chain baseName with the key and camera rules.
 */
#include "model/CameraLabels.h"

#include "model/CameraTable.h"

#include <QTextBoundaryFinder>

namespace
{

// Only "/" separates components, so a backslash stays part of the name.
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
    // For "abc" and n = 2 the second boundary is at 2 and "ab" is returned; with n = 5 the finder
    // runs out after 3 and the result is empty.
    while (counted < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return {};
        ++counted;
        if (counted == n)
            return text.left(next);
    }
    // Reached only when n is 0 or less.
    return {};
}

} // namespace

const QStringList &CameraLabels::all()
{
    // Built on the first call (function-local static initialisation, which C++ makes thread-safe)
    // and returned by reference after that.
    static const QStringList labels = [] {
        QStringList out;
        for (const CameraRow &row : CameraTable::rows())
            out << QString::fromLatin1(row.label);
        return out;
    }();
    return labels;
}

const QStringList &CameraLabels::cameraNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const CameraRow &row : CameraTable::rows())
            out << QString::fromLatin1(row.fileName);
        return out;
    }();
    return names;
}

QString CameraLabels::labelForCameraName(const QString &cameraName)
{
    const std::optional<Camera> camera = CameraTable::fromFileName(cameraName);
    return camera ? CameraTable::label(*camera) : QString();
}

QString CameraLabels::cameraNameForLabel(const QString &label)
{
    const std::optional<Camera> camera = CameraTable::fromLabel(label);
    return camera ? QString::fromLatin1(CameraTable::row(*camera).fileName) : QString();
}

QString CameraLabels::baseName(const QString &fileName)
{
    const QString name = lastComponent(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a leading dot in the name: ".hidden" stays ".hidden", and "clip." gives
    // "clip".
    return dot > 0 ? name.left(dot) : name;
}

QString CameraLabels::pathExtension(const QString &fileName)
{
    const QString name = lastComponent(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A trailing dot gives an empty extension, and a leading dot gives none.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString CameraLabels::minuteKey(const QString &baseName)
{
    return firstCharacters(baseName, 16);
}

QString CameraLabels::cameraName(const QString &baseName)
{
    const QString lower = baseName.toLower();
    // Lower-casing first lets "A-Front" yield "front", which matches cameraNames().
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
