#pragma once

#include "highlights/CompilationClip.h"

#include <QString>
#include <QUuid>

// A reel clip opened in the event viewer to be re-cut and saved back: the clip as the editor
// showed it, its reel and the reel's name then. Plain value, pushed on the library window's
// navigation path.
struct CompilationClipEdit {
    CompilationClip compilationClip;
    QUuid compilationID;
    QString compilationName;
};
