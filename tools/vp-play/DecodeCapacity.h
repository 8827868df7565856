#pragma once

#include <QStringList>

// How many frames a second this machine decodes, now, of the given files played side by side:
// one decoding thread per file (as many FFmpeg threads each, and as far below the caller's
// priority, as a camera player uses), each going round its file for `milliseconds` of wall time
// after a short warm-up.
// Measured under whatever load the machine has at the time, so a playback measured in the same
// run can say what fraction of the machine's decoding it asked for. 0 when nothing decodes.
double measureDecodeCapacity(const QStringList &files, int milliseconds);
