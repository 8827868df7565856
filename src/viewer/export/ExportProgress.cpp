#include "viewer/export/ExportProgress.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// The fixed shares of the set-up before the first picture, and of the file's last writes (the
// index moved to the front rewrites the whole file).
constexpr double kPreparing = 0.03;
constexpr double kFinishing = 0.03;
// The soundtrack is mixed beside the pictures; what is left at their end is a short tail.
constexpr double kAudioTail = 0.03;
// What one map snapshot costs, in seconds of rendered video: a picture of the street map drawn
// from its tiles, with its tiles and an address awaited now and then.
constexpr double kMapStepCost = 0.3;
// Copying compressed pictures costs a fraction of drawing and encoding them.
constexpr double kCopyCost = 0.1;
// The least part of the map and picture phases either of them takes.
constexpr double kLeastPart = 0.05;

double clampedDone(double done)
{
    return std::isfinite(done) ? std::clamp(done, 0.0, 1.0) : 0.0;
}

std::array<double, 5> shares(const ExportProgress::Plan &plan)
{
    const double seconds = std::isfinite(plan.outputSeconds) ? std::max(plan.outputSeconds, 0.0) : 0.0;
    const double encoding = std::max(seconds * (plan.rendering ? 1.0 : kCopyCost), 0.1);
    const double maps = std::max(plan.mapSteps, 0) * kMapStepCost;
    const double audio = plan.soundtrack ? kAudioTail : 0.0;
    const double middle = 1.0 - kPreparing - kFinishing - audio;
    // However lopsided the costs, the smaller of the two phases still moves the bar visibly.
    const double mapPart =
        maps > 0 ? std::clamp(maps / (maps + encoding), kLeastPart, 1.0 - kLeastPart) : 0.0;
    return {kPreparing, middle * mapPart, middle * (1.0 - mapPart), audio, kFinishing};
}
} // namespace

double ExportProgress::overall(const Plan &plan, Phase phase, double done)
{
    const std::array<double, 5> share = shares(plan);
    const int index = int(phase);
    double before = 0;
    for (int k = 0; k < index; ++k)
        before += share[size_t(k)];
    if (phase == Phase::finishing && clampedDone(done) >= 1.0)
        return 1.0;
    return std::min(before + share[size_t(index)] * clampedDone(done), 1.0);
}

std::optional<double> ExportProgress::Meter::report(Phase phase, double done)
{
    const double value = overall(m_plan, phase, done);
    if (m_any && !(value >= m_shown + 0.001) && !(value >= 1.0 && m_shown < 1.0))
        return std::nullopt;
    if (m_any && value <= m_shown)
        return std::nullopt;
    m_any = true;
    m_shown = value;
    return value;
}
