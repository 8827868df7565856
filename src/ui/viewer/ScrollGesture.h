#pragma once

#include "ui/viewer/ScrollAccumulator.h"

#include <QTimer>

#include <functional>
#include <optional>

class QWheelEvent;

// A widget's scroll gesture: a ScrollAccumulator with its 80 ms end timer, armed, stopped and
// run as the accumulator answers. GUI thread; a member of the widget it scrolls.
class ScrollGesture
{
  public:
    // `ended` (may be empty) runs each time a gesture ends: its momentum stopped, or the end
    // timer fired.
    explicit ScrollGesture(std::function<void()> ended = {});

    struct Step {
        bool swallow = false;           // the widget takes the event
        std::optional<double> distance; // scroll by this many points
    };
    Step feed(const QWheelEvent &event);

  private:
    void end();

    ScrollAccumulator m_accumulator;
    QTimer m_endTimer;
    std::function<void()> m_ended;
};
