#pragma once

#include "platform/imaging/ColorCube.h"

#include <QImage>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

class QThreadPool;

// The grading of one player's pictures: a colour cube at an intensity, or nothing.
//
// Set from any thread at any time; the decode side takes a snapshot for each frame it grades,
// so a change applies from the next frame on and a frame is never graded half with the old
// and half with the new state. Every set bumps generation() and emits changed() (on the
// setter's thread), so the owner can re-render the frame it shows while paused.
class FrameFilter : public QObject
{
    Q_OBJECT

  public:
    struct State {
        std::shared_ptr<const ColorCube> cube;
        double intensity = 1.0; // 0..1

        // Grading only happens with a cube and an intensity above 0.001.
        bool isActive() const { return cube && intensity > 0.001; }
    };

    explicit FrameFilter(QObject *parent = nullptr);

    // Grades with a cube at an intensity (clamped to 0..1; a non-number counts as 0). A null
    // cube or an intensity of 0.001 or less turns grading off.
    void setLUT(std::shared_ptr<const ColorCube> cube, double intensity);
    void clear();

    State state() const;
    bool isActive() const { return state().isActive(); }
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

    // Grades a frame in place with the current state, row-parallel on the pool (the global one
    // when null). Returns false and leaves the frame untouched when grading is off.
    bool apply(QImage &frame, QThreadPool *pool = nullptr) const;

  signals:
    void changed();

  private:
    mutable QMutex m_mutex; // guards m_state
    State m_state;
    std::atomic<uint64_t> m_generation{0};
};
