#pragma once

#include <QString>

#include <functional>
#include <vector>

// Plays an event through the viewer model with its stored edit (segments, speeds, replays,
// LUT) on real players, and measures what the edit asks of the engine.
struct EngineRunResult {
    bool ok = false;
    QString error;
    std::vector<double> gapJumpsMs; // from each jump to the cameras' restart
    int removedFramesShown = 0;     // frames presented whose source time lies in a removed range
    int dropped = 0;                // frames the cameras dropped
    double maxSpreadFrames = 0;     // worst distance between the normal cameras, in frames
};
EngineRunResult runEngine(const QString &folder, float rate, double seconds);

// Runs the event loop until pred holds or the time is up; returns whether it held.
bool pumpUntil(const std::function<bool()> &pred, int timeoutMs);
