#pragma once

#include <QString>

// Why a reel's composition could not be built or exported. Each case has one fixed English
// text, shown unchanged (the editor titles its alert "Export Failed"). Plain value.
struct CompilationExportError {
    enum Case { filesNotFound, trackCreation, emptyComposition, exportFailed };
    Case kind = exportFailed;
    QString clipName; // filesNotFound: the clip's display name

    static CompilationExportError makeFilesNotFound(const QString &name) { return {filesNotFound, name}; }
    // "Source files not found for "NAME"", "Failed to create composition track",
    // "No video content found in the selected clip range", "Export failed".
    QString errorDescription() const;
};
