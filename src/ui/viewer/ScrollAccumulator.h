#pragma once

#include <optional>

class QWheelEvent;

// Turns wheel and trackpad scrolling over the main view into whole steps of 3 points (one frame
// each). Pure: the widget feeds it records and runs what it answers, and the 80 ms end of a
// gesture is a timer the widget arms when told to.
//
// Trackpads report phases (began, ended, momentum). X11 mouse wheels report none: a scroll
// without phases counts as a gesture of its own, and the widget ends it after 80 ms without
// another event (armEndTimer on every such event).
class ScrollAccumulator
{
  public:
    static constexpr double kFrameThreshold = 3.0;
    static constexpr int kEndDelayMs = 80;

    enum class Phase { none, mayBegin, began, changed, ended, cancelled };
    struct Event {
        Phase phase = Phase::none;
        Phase momentum = Phase::none;
        bool precise = false;  // pixel deltas (a trackpad)
        double deltaX = 0;     // horizontal pixel delta (trackpad)
        double deltaY = 0;     // vertical wheel delta in lines (mouse)
        bool inverted = false; // natural scrolling
    };
    // A wheel or trackpad event of the window system as the accumulator reads it.
    static Event fromWheel(const QWheelEvent &event);
    struct Result {
        bool swallow = false;
        std::optional<double> stepDistance; // call onScrollDelta with it
        bool armEndTimer = false;           // (re)start the 80 ms end timer
        bool cancelEndTimer = false;
        bool endNow = false; // call onScrollEnd
    };

    Result feed(const Event &event);
    // The 80 ms end timer fired.
    void endTimerFired() { m_accumulator = 0; }
    double accumulator() const { return m_accumulator; }

  private:
    double m_accumulator = 0;
};
