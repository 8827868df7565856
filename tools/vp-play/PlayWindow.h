#pragma once

#include "PlayerSet.h"

#include <QLabel>
#include <QWidget>

#include <array>

class QGridLayout;
class VideoView;

// A plain window with the event's cameras in a grid, to try the players by hand: space plays or
// pauses, J/K/L play backwards, pause and play forwards (J and L again go faster), left and
// right step one frame, up and down jump ten seconds, 1-6 show one camera large (the same key
// again goes back to the grid). Not a product screen.
class PlayWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit PlayWindow(const QString &folder, QWidget *parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void setRate(float rate);
    void jumpBy(double seconds);
    void showSingle(int index);
    void updateStatus();

    PlayerSet m_set;
    std::vector<VideoView *> m_views;
    VideoView *m_single = nullptr;
    int m_singleIndex = -1;
    QGridLayout *m_grid = nullptr;
    QLabel *m_status = nullptr;
    float m_rate = 0;
};
