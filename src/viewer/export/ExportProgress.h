#pragma once

#include <optional>

// How far an event export has got, as one fraction of its whole work. The export goes through
// its phases in order (preparing: reading the camera files and setting up the writer; the map
// snapshots; encoding the pictures; the rest of the soundtrack's mix; finishing the file), and
// each phase present takes a share of the bar by what it costs, so the bar moves with the work
// in every phase and never runs back. Pure; any thread.
namespace ExportProgress
{
enum class Phase { preparing, maps, encoding, audio, finishing };

// What an export does, as far as its cost goes.
struct Plan {
    int mapSteps = 0;         // map snapshots to make (0: no map phase)
    double outputSeconds = 0; // length of the video written
    bool rendering = true;    // pictures drawn and encoded (false: compressed pictures copied)
    bool soundtrack = false;  // a soundtrack is mixed beside the pictures
};

// The fraction of the whole export (0…1) when `phase` is `done` (0…1; clamped, not a number
// reads as 0) of the way through. A phase the plan does not have takes no share: it is done
// where it starts. Non-decreasing in the phase order and in `done`; 1 only at the finishing
// phase's end.
double overall(const Plan &plan, Phase phase, double done);

// Turns the phases' reports into the values an export hands on: never backwards, and only when
// they moved by a thousandth or more (the bar's step), or reached 1, so a report per frame does
// not flood the receiver.
class Meter
{
  public:
    explicit Meter(Plan plan = {}) : m_plan(plan) {}
    void setPlan(const Plan &plan) { m_plan = plan; }
    const Plan &plan() const { return m_plan; }
    // The value to hand on for this report, or nothing when it does not move the bar.
    std::optional<double> report(Phase phase, double done);
    double shown() const { return m_shown; }

  private:
    Plan m_plan;
    double m_shown = 0;
    bool m_any = false;
};
} // namespace ExportProgress
