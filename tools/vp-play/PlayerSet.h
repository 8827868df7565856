#pragma once

#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The six camera players of one event folder on one master clock, built the way the viewer
// builds them (one composition per camera with empty ranges for missing minutes).
struct PlayerSet {
    struct Camera {
        QString label;
        std::unique_ptr<CameraPlayer> player;
    };

    MasterClock clock;
    std::vector<Camera> cameras;

    // Builds the players; an event without camera files gives none.
    void load(const QString &eventFolder);
    bool allStatusKnown() const;
    // Moves every player in one pass; completion when all have reported back.
    void seekAll(const MediaTime &t, std::function<void()> done, bool exact = true);
    void setRateAll(float rate);
    MediaTime duration() const;
};
