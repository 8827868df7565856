/*
 * Builds the fixed English message for each error case, inserting the clip name and detail where
 * the case carries them, and formats the outside-event detail.
 */
#include "highlights/CompilationExportError.h"

QString CompilationExportError::errorDescription() const
{
    switch (kind) {
    case filesNotFound:
        return QStringLiteral("Source files not found for \"") + clipName + QLatin1Char('"');
    case trackCreation:
        return QStringLiteral("Failed to create composition track");
    case emptyComposition:
        return QStringLiteral("No video content found in the selected clip range");
    case notInLibrary:
        return QStringLiteral("Source files not found for \"") + clipName +
               QStringLiteral("\": its folder \"") + detail + QStringLiteral("\" is not in the library");
    case outsideEvent:
        return QStringLiteral("The range of \"") + clipName + QStringLiteral("\" lies outside its event (") +
               detail + QLatin1Char(')');
    case reelTooLarge:
        return QStringLiteral("The reel is too large to export: ") + detail;
    case lockedFiles:
        return QStringLiteral("The footage of \"") + clipName + QStringLiteral("\" cannot be read: ") + detail;
    // exportFailed, like any value outside the listed cases, reaches the generic text after the
    // switch.
    case exportFailed:
        break;
    }
    return QStringLiteral("Export failed");
}

CompilationExportError CompilationExportError::makeOutsideEvent(const QString &name, double in, double out,
                                                                double length)
{
    // Times print with up to six significant digits and the length with one decimal: In 12.5, Out
    // 40 and length 30 give "In 12.5 s, Out 40 s; the event lasts 30.0 s".
    return {outsideEvent, name,
            QStringLiteral("In %1 s, Out %2 s; the event lasts %3 s")
                .arg(in, 0, 'g', 6)
                .arg(out, 0, 'g', 6)
                .arg(length, 0, 'f', 1)};
}
