#pragma once

#include "platform/imaging/ColorCube.h"

#include <QImage>

#include <memory>

class QThreadPool;

// One state of a player's grading: a colour cube at an intensity, or nothing. A plain value
// that never changes once published, so a decoder may hold (and be the last to let go of) one
// on any thread; FrameFilter, the GUI-side object, publishes a new one for every change.
struct GradingSnapshot {
    std::shared_ptr<const ColorCube> cube;
    double intensity = 1.0; // 0..1

    // Grading only happens with a cube and an intensity above 0.001.
    bool isActive() const { return cube && intensity > 0.001; }

    // Grades a picture in place, row-parallel on the pool (the program's own when null).
    // Returns false and leaves the picture untouched when grading is off. Thread-safe.
    bool apply(QImage &picture, QThreadPool *pool = nullptr) const
    {
        if (!isActive() || picture.isNull())
            return false;
        cube->apply(picture, intensity, pool);
        return true;
    }
};
