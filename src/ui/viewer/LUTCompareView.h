#pragma once

#ifndef Q_MOC_RUN
#include "ui/viewer/LUTCompareModel.h"
#endif

#include "ui/common/ViewSinkLink.h"

#include <QWidget>

// The LUT compare view's layer over the main picture: the graded picture is the main view
// beneath it (the active camera's own player); this layer paints the ungraded split mirror over
// one half (or over the whole frame during the hand-over), the dividing line and the labels.
// It asks the mirror's sink for its own size, as the only view of that sink. Holds only what its
// owner hands it; transparent to the mouse. GUI thread only.
class LUTCompareView : public QWidget
{
    Q_OBJECT

  public:
    struct State {
        lutcompare::Inputs inputs;
        QString lutName;
        // The camera's frame size: the split, the line and the labels lie on the picture as the
        // main view fits it into this layer (empty: on the whole layer).
        QSizeF videoSize;
    };

    explicit LUTCompareView(QWidget *parent = nullptr);

    // The mirror's picture (not owned; null: no mirror). The view lets go of a sink destroyed first.
    void setMirrorSink(VideoSink *sink);
    VideoSink *mirrorSink() const { return m_link.sink(); }
    void setState(const State &state);
    const State &state() const { return m_state; }
    lutcompare::Layers layers() const { return lutcompare::layers(m_state.inputs); }
    // Where the picture lies in the layer: what the split, the line and the labels are laid on.
    QRectF pictureRect() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    ViewSinkLink m_link;
    State m_state;
};
