#pragma once

#include <QString>

// Why a reel's composition could not be built or exported. Each case has one fixed English
// text, shown unchanged (the editor titles its alert "Export Failed"). Plain value.
struct CompilationExportError {
    enum Case {
        filesNotFound,
        trackCreation,
        emptyComposition,
        exportFailed,
        notInLibrary, // the clip's event folder lies outside the library's folders: not searched
        outsideEvent, // the clip's range does not overlap its event
        reelTooLarge, // more clips, camera pieces or hours than a reel export takes
        lockedFiles,  // camera files the car encrypted whose keys are not here: detail names them
    };
    Case kind = exportFailed;
    QString clipName{}; // filesNotFound, notInLibrary, outsideEvent: the clip's display name
    QString detail{};   // notInLibrary: the folder path; outsideEvent: the range and the event's length;
                        // reelTooLarge: what is too large; lockedFiles: the sentence naming the files

    static CompilationExportError makeFilesNotFound(const QString &name) { return {filesNotFound, name, {}}; }
    static CompilationExportError makeNotInLibrary(const QString &name, const QString &folder)
    {
        return {notInLibrary, name, folder};
    }
    static CompilationExportError makeOutsideEvent(const QString &name, double in, double out, double length);
    // "Source files not found for "NAME"", "Failed to create composition track",
    // "No video content found in the selected clip range", "Export failed"; the three cases of
    // hostile or stale reels name the clip and what is wrong with it.
    QString errorDescription() const;
};
