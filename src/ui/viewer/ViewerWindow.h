#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AudioEngine;
class AudioOutput;
class EngineAudioLanes;
class EventSidecarStore;
class ViewerAudioLaneHost;
class MasterClock;
class UndoCoordinator;
class UserDefaults;
class ViewerView;

// What the library opens for an event: reads the event folder on the thread pool, then builds
// the real players on one master clock and shows a ViewerView. Until the folder is read the
// window is empty (nothing blocks the GUI thread). Owns the clock and the sidecar store the
// view model borrows, so they outlive it. A read-only window (developer tools) writes nothing
// into the event folder. GUI thread only.
class ViewerWindow : public QWidget
{
    Q_OBJECT

  public:
    ViewerWindow(const QString &folder, UserDefaults &defaults, QWidget *parent = nullptr,
                 UndoCoordinator *undoCoordinator = nullptr, bool readOnly = false);
    ~ViewerWindow() override;

    // Null until the folder has been read.
    ViewerView *view() const { return m_view; }
    EngineAudioLanes *audioLanes() const { return m_audioLanes.get(); }
    AudioEngine *audioEngine() const { return m_audioEngine.get(); }
    QString folder() const { return m_folder; }

    // The event folder went to the Trash: from now on nothing is written into it (closing the
    // window must neither save into the trashed folder nor create it again).
    void eventWasTrashed();

  signals:
    void viewReady();

  private:
    QString m_folder;
    UserDefaults &m_defaults;
    std::unique_ptr<MasterClock> m_clock;
    std::unique_ptr<EventSidecarStore> m_sidecar;
    // The event's audio: the mixer, its output (a device, or the null sink without one) and the
    // lanes the model drives; they go after the view and its model.
    std::unique_ptr<AudioEngine> m_audioEngine;
    std::unique_ptr<AudioOutput> m_audioOutput;
    std::unique_ptr<ViewerAudioLaneHost> m_audioHost;
    std::unique_ptr<EngineAudioLanes> m_audioLanes;
    ViewerView *m_view = nullptr;
};
