#pragma once

#include "viewer/Staleness.h"
#include "viewer/media/ICameraPlayer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Scheduler;

// The LUT split comparison's mirror: a second player of the active camera's footage, ungraded,
// which the viewer lays over the graded camera and masks. setUp() makes it at once from the
// active camera's player; it is published as player() 80 ms later (joining the camera where it
// is then), and 50 ms after that the compared camera is graded and ready() raised. A call while
// one is published only re-grades the camera; a call while one is being made starts over with a
// fresh one. tearDown() pauses and drops it (playerChanged() tells the view, which may still hold
// its picture until then).
//
// Main thread only. Owns the mirror; a dropped one goes later, with this object at the latest.
// The scheduler is borrowed and must outlive the mirror; its pending steps do not run once it
// is gone or torn down.
class SplitMirror : public QObject
{
    Q_OBJECT

  public:
    struct Host {
        Scheduler &scheduler;
        // Makes the mirror's player; none: no mirror.
        CameraPlayerFactory factory;
        // Puts the model's grading on a camera's player.
        std::function<void(ICameraPlayer *camera)> gradeCamera;
    };

    explicit SplitMirror(Host host, QObject *parent = nullptr);

    // `active` is the player of the camera `label` shown large (null or without footage: nothing).
    void setUp(ICameraPlayer *active, const QString &label);
    void tearDown();
    // The published mirror, else null.
    ICameraPlayer *player() const { return m_published.data(); }
    // A player of the owner's in the mirror's place (the tools' and tests' own), not owned.
    void setPlayer(ICameraPlayer *player);
    bool ready() const { return m_ready; }
    // The camera the published mirror shows (empty without one).
    QString cameraLabel() const { return m_published ? m_label : QString(); }

  signals:
    void playerChanged();
    void readyChanged();

  private:
    void publish(Staleness::Token call);
    void gradeSource();

    Host m_host;
    QPointer<ICameraPlayer> m_published;
    std::unique_ptr<ICameraPlayer> m_owned;  // what m_published points at, when made here
    std::unique_ptr<ICameraPlayer> m_making; // made, not yet published
    QPointer<ICameraPlayer> m_source;        // the active camera's player it mirrors
    QString m_label;
    bool m_ready = false;
    uint64_t m_task = 0; // the running publication (0: none)
    Staleness m_steps;   // a newer set-up or a teardown voids the steps of a mirror's making
};
