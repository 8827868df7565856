#pragma once

#include "viewer/AudioUndoSnapshot.h"

#include <QString>

// What the Edit menu calls an audio step that turned `before` into `after`: the one kind of change
// it holds ("Add Voice-Over", "Music Volume", "Move Sound Effect"...), or "Audio Changes" when
// it holds several kinds. Pure function, any thread.
QString audioUndoActionName(const AudioUndoSnapshot &before, const AudioUndoSnapshot &after);
