#pragma once

#include "platform/MediaTime.h"

#include <QString>

// Whether the video of a stretch of a camera file really decodes: for pass-through exports, which
// copy packets without looking at them, so a minute whose data is damaged would otherwise reach the
// output unnoticed.
//
// Decodes the video packets presented in [start, end) (from the key frame at or before `start`)
// on the calling thread, with two decoding threads of its own. A packet counts as damaged when
// the decoder refused it, gave no picture for it, or marked its picture as concealed or corrupt.
// Blocks on file access and decoding; safe on any thread.
struct DecodeCheck {
    int packets = 0; // video packets presented in the stretch
    int damaged = 0; // of them, the ones that gave no clean picture
    bool opened = false;
    QString error; // why the file could not be read, when !opened

    static DecodeCheck run(const QString &path, const MediaTime &start, const MediaTime &end);
};
