#pragma once

#include "model/EventSidecarStore.h"
#include "platform/UserDefaults.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/MasterClock.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

class QGridLayout;
class VideoView;

// A plain window that plays an event through the viewer model with the event's stored edit
// (segments, speeds, replays, LUT), to try the playback engine by hand: space plays or pauses,
// J/K/L play backwards, pause and play forwards (J and L again go faster), left and right step
// one frame, up and down move the playhead ten seconds, 1-6 show one camera large (the same key
// again goes back to the grid), M shows the LUT split mirror large. Not a product screen; the
// model gets a copy of the program's defaults and a sidecar store that never writes.
class PlayWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit PlayWindow(const QString &folder, QWidget *parent = nullptr);
    ~PlayWindow() override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void modelReady(std::unique_ptr<ViewerViewModel> model);
    void playAt(float rate);
    void showSingle(int index);
    void toggleMirror();
    void updateStatus();

    QTemporaryDir m_scratch;
    std::unique_ptr<UserDefaults> m_defaults;
    EventSidecarStore m_sidecar;
    MasterClock m_clock;
    std::unique_ptr<ViewerViewModel> m_model;
    std::vector<VideoView *> m_views;
    VideoView *m_single = nullptr;
    int m_singleIndex = -1;
    QGridLayout *m_grid = nullptr;
    QLabel *m_status = nullptr;
};
