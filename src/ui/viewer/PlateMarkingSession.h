#pragma once

#ifndef Q_MOC_RUN
#include "ui/viewer/PlateMarking.h"
#endif

#include <QObject>

// The plate marking state one viewer shares between the overlays of all its camera tiles: the
// selected track, "New Plate" pending and the shape of the next track. Whichever tile changes
// it, every tile's tool bar and hint follow. GUI thread only.
class PlateMarkingSession : public QObject
{
    Q_OBJECT

  public:
    explicit PlateMarkingSession(QObject *parent = nullptr) : QObject(parent) {}

    const platemarking::MarkingState &state() const { return m_state; }
    // Emits changed() when the state differs from the one held.
    void setState(const platemarking::MarkingState &state);

  signals:
    void changed();

  private:
    platemarking::MarkingState m_state;
};
