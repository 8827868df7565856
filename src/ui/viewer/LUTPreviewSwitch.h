#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class Scheduler;

// Brings the players into the LUT preview the settings ask for: a split mirror (graded beside
// ungraded), the grade over the whole frame ("full"), or no grade (bypassed). Dropping a mirror
// keeps its picture on screen for a 60 ms hand-over while the players change.
//
// The next mode change cancels a hand-over still waiting: a late tear-down would otherwise drop
// the mirror that a switch back to a split mode has just set up. Main thread only; the target's
// calls and the scheduler are borrowed.
class LUTPreviewSwitch
{
  public:
    struct Target {
        std::function<bool()> hasMirror;
        std::function<void()> setUpSplitMirror;
        std::function<void()> applyLUTToPlayers;
        std::function<void()> tearDownSplitMirror;
        std::function<void()> removeGradeFromPlayers;
    };
    static constexpr double kHandOverSeconds = 0.060;

    LUTPreviewSwitch(Target target, Scheduler &scheduler);
    ~LUTPreviewSwitch();

    void apply(bool lutBypassed, const QString &lutSplitMode);
    bool mirrorTransitionActive() const { return m_transition; }
    std::function<void()> onTransitionChanged;

  private:
    void setTransition(bool on);
    void cancelHandOver();
    void startHandOver();

    Target m_target;
    Scheduler &m_scheduler;
    bool m_transition = false;
    uint64_t m_handOver = 0; // scheduled task, 0: none
};
