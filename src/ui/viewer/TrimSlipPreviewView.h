#pragma once

#ifndef Q_MOC_RUN
#include "ui/viewer/TrimPreviewModel.h"
#endif

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class VideoSink;
class VideoView;

// The two-pane preview that replaces the main camera view while a cut is trimmed or a segment
// slipped: OUT (red title) on the left and IN (green title) on the right for a trim, with the
// trimmed frames in the middle; for a slip the live camera (IN) on the left and the still of the
// segment's last frame (OUT) on the right, or a spinner until the still arrives. The panes show
// the cameras' own sinks: nothing is decoded here. Built once; GUI thread only.
class TrimSlipPreviewView : public QWidget
{
    Q_OBJECT

  public:
    enum class Kind { trim, slip };
    struct State {
        Kind kind = Kind::trim;
        QString leftCamera, rightCamera;
        VideoSink *leftSink = nullptr;
        VideoSink *rightSink = nullptr; // trim only
        QString leftTitle, rightTitle;  // "OUT"/"IN" or "IN"/"OUT"
        std::optional<int> trimFrameDelta;
        std::optional<QImage> still; // slip only
    };

    explicit TrimSlipPreviewView(QWidget *parent = nullptr);
    void setState(const State &state);
    const State &state() const { return m_state; }
    trimpreview::Panes panes() const { return trimpreview::panes(QSizeF(size())); }
    VideoView *leftView() const { return m_left; }
    VideoView *rightView() const { return m_right; }
    // Lays the plate overlays of the two panes over their pictures, under the titles; the view
    // takes them as children.
    void setPaneOverlays(QWidget *left, QWidget *right);
    bool showsSpinner() const;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    class Overlay;
    void placeChildren();

    State m_state;
    VideoView *m_left = nullptr;
    VideoView *m_right = nullptr;
    Overlay *m_overlay = nullptr;
    QWidget *m_leftPlates = nullptr;
    QWidget *m_rightPlates = nullptr;
    QTimer m_spin;
    int m_spinStep = 0;
    friend class Overlay;
};
