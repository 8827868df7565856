#pragma once

#include <QFont>
#include <QList>

class QObject;

// Loads fonts before their first use. The first text drawn or measured in a font of a new size
// sets up its engine and loads its glyphs, several milliseconds each, on the thread that draws;
// a window whose first paint meets a dozen new fonts spends a long turn of the GUI thread on it.
// These load them ahead, one per turn, while the program is idle. GUI thread only: each thread
// keeps fonts of its own, so loading them on a worker would not help the GUI thread.
namespace fontwarmup
{

// Loads `fonts` one per turn of the event loop, from the next turn on; stops when `context` is
// destroyed.
void start(QObject *context, QList<QFont> fonts);

// Loads one font now: its engine and the advances and pictures of the common characters.
void load(const QFont &font);

} // namespace fontwarmup
