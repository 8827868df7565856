#pragma once

#include <QSlider>

// A horizontal slider over a span of time, as a media player's scrub bar is. A press on its track
// puts the handle under the pointer at once (the value changes there first, as for any move
// outside a drag; the press then grabs the handle, so holding the button on drags it from there,
// and sliderMoved() comes only once it moves); a press on the handle drags it as QSlider's does.
// PageDown moves later and PageUp earlier by the page step (QSlider's own keys go the other way);
// Home and End go to the ends. GUI thread only.
class SeekSlider : public QSlider
{
    Q_OBJECT

  public:
    explicit SeekSlider(QWidget *parent = nullptr);

    // The value whose handle stands centred at x (in the widget), held to the range.
    int valueAt(int x) const;
    // Moves the handle as Home, End, PageUp or PageDown does on the slider, wherever the key was
    // pressed; whether `key` was one of them.
    bool moveForKey(int key);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
