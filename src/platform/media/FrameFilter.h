#pragma once

#include "platform/media/GradingSnapshot.h"

#include <QImage>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

class QThreadPool;

// The grading of one player's pictures: a colour cube at an intensity, or nothing.
//
// A QObject of the GUI thread: made, connected to and destroyed there. Set from any thread at any
// time; every set publishes a new immutable GradingSnapshot, bumps generation() and emits
// changed() (on the setter's thread), so the owner can re-render the frame it shows while paused.
// Decoders never hold the object itself (its last owner would destroy it on their thread): they
// are handed snapshot() and grade each frame with one, so a change applies from the next frame
// on and a frame is never graded half with the old and half with the new state.
class FrameFilter : public QObject
{
    Q_OBJECT

  public:
    using State = GradingSnapshot;

    explicit FrameFilter(QObject *parent = nullptr);

    // Grades with a cube at an intensity (clamped to 0..1; a non-number counts as 0). A null
    // cube or an intensity of 0.001 or less turns grading off.
    void setLUT(std::shared_ptr<const ColorCube> cube, double intensity);
    void clear();

    State state() const;
    // The current state as shared, immutable data (never null). Thread-safe.
    std::shared_ptr<const GradingSnapshot> snapshot() const;
    bool isActive() const { return state().isActive(); }
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

    // Grades a frame in place with the current state, row-parallel on the pool (the program's
    // own when null). Returns false and leaves the frame untouched when grading is off.
    bool apply(QImage &frame, QThreadPool *pool = nullptr) const;

  signals:
    void changed();

  private:
    mutable QMutex m_mutex; // guards m_snapshot
    std::shared_ptr<const GradingSnapshot> m_snapshot;
    std::atomic<uint64_t> m_generation{0};
};
