#pragma once

#include "viewer/EditState.h"

#include <QUuid>

#include <optional>

// Segment speed changes. The source is untouched, so the In and Out points keep their source
// frames (mapped to source time before the change and back after it), and the plate keyframes
// follow the material they were drawn on: those before a changed segment stay, those inside
// it scale about its timeline start, those after it move by its change of length. Pure.
class SpeedEdits
{
  public:
    SpeedEdits() = delete;

    struct Outcome {
        EditState state;
        MediaTime currentTime; // the playhead afterwards
    };

    // One segment's speed, limited to 0.25...16; the playhead stays on its source frame.
    // nullopt when no segment has the identifier.
    static std::optional<Outcome> setSpeed(const EditState &state, const QUuid &id, float speed,
                                           const MediaTime &playhead);
    // Every segment's speed (replays too), limited to 0.01...16; the playhead keeps its
    // timeline time.
    static Outcome setSpeedForAll(const EditState &state, float speed, const MediaTime &playhead);
    // Every segment back to 1.
    static Outcome resetAllSpeeds(const EditState &state, const MediaTime &playhead);

    static float clampSegmentSpeed(float speed);
    static float clampAllSpeed(float speed);

  private:
    static EditState withSpeeds(const EditState &state, const std::vector<float> &speeds);
};
