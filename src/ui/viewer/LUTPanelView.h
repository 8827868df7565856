#pragma once

#include <QFrame>

class LUTPanelModel;
class QSlider;
class QVBoxLayout;
class ViewerViewModel;

// The colour-grade popover of the viewer's control bar, 320 points wide: the header with the
// default-LUT star and the split bar, the three slot rows, the intensity slider and the load
// error. Shows and drives a LUTPanelModel; rebuilt from it and the event's LUT state on every
// change. GUI thread only.
class LUTPanelView : public QFrame
{
    Q_OBJECT

  public:
    LUTPanelView(LUTPanelModel &panel, ViewerViewModel &model, QWidget *parent = nullptr);

    void rebuild();
    QSlider *intensitySlider() const { return m_slider; }

  private:
    LUTPanelModel &m_panel;
    ViewerViewModel &m_model;
    QVBoxLayout *m_column = nullptr;
    QSlider *m_slider = nullptr;
    bool m_adjusting = false;
};
