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
    case exportFailed:
        break;
    }
    return QStringLiteral("Export failed");
}
