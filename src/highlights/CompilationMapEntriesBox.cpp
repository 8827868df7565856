/*
 * Holds a reel clip's map panels in one of two modes, fixed by the constructor used: a list that
 * is filled by append and searched by clip time, or a step painter that draws each panel when
 * first asked for and keeps only the newest two. lock_ guards each field that changes after
 * construction. drawLock_ lets one painter call run at a time, so callers asking at the same
 * moment for a step not yet held get one drawing, which they then share.
 */
#include "highlights/CompilationMapEntriesBox.h"

#include "telemetry/overlay/NearestLookup.h"

#include <cmath>

CompilationMapEntriesBox::CompilationMapEntriesBox(std::vector<CompilationMapEntry> entries)
    : entries_(std::move(entries))
{
}

void CompilationMapEntriesBox::append(CompilationMapEntry entry)
{
    QMutexLocker locked(&lock_);
    entries_.push_back(std::move(entry));
}

void CompilationMapEntriesBox::setClipAddress(std::optional<QString> address)
{
    QMutexLocker locked(&lock_);
    clipAddress_ = std::move(address);
}

// Fewer than one step is raised to one, so nearestStep then gives step 0 for any time.
CompilationMapEntriesBox::CompilationMapEntriesBox(int steps, double interval, StepPainter painter)
    : steps_(std::max(1, steps)), interval_(interval), painter_(std::move(painter))
{
}

std::vector<CompilationMapEntry> CompilationMapEntriesBox::entries() const
{
    QMutexLocker locked(&lock_);
    // In list mode the whole list is copied; in painted mode only the panels now in kept_ are
    // copied, oldest first.
    if (!painter_)
        return entries_;
    std::vector<CompilationMapEntry> held;
    for (const auto &[step, entry] : kept_)
        held.push_back(entry);
    return held;
}

int CompilationMapEntriesBox::nearestStep(double clipTime, int steps, double interval)
{
    // A zero, negative or not-a-number time, an interval that is not positive, or a single step
    // all give step 0.
    if (steps <= 1 || std::isnan(clipTime) || !(interval > 0) || clipTime <= 0)
        return 0;
    const double last = steps - 1;
    // Example with 5 steps 2 s apart: 3.5 s gives below = 1 and distances 1.5 and 0.5, so step 2;
    // 3.0 s ties at 1 and 1 and gives step 1; 9 s gives below = 4, which is not below last, so
    // step 4.
    const double below = std::floor(clipTime / interval);
    if (!(below < last))
        return steps - 1;
    const double dBefore = std::abs(below * interval - clipTime);
    const double dAfter = std::abs((below + 1) * interval - clipTime);
    return static_cast<int>(dBefore <= dAfter ? below : below + 1);
}

std::optional<CompilationMapEntry> CompilationMapEntriesBox::entryFor(double clipTime) const
{
    if (!painter_) {
        QMutexLocker locked(&lock_);
        if (entries_.size() == 1)
            return entries_.front();
        const auto index =
            nearestIndex(entries_, clipTime, [](const CompilationMapEntry &e) { return e.clipTime; });
        if (!index)
            return std::nullopt;
        return entries_[*index];
    }
    const int step = nearestStep(clipTime, steps_, interval_);
    const auto heldStep = [&]() -> std::optional<CompilationMapEntry> {
        QMutexLocker locked(&lock_);
        for (const auto &[k, entry] : kept_)
            if (k == step)
                return entry;
        return std::nullopt;
    };
    // The first look skips the drawing lock, so a panel already held never waits behind the
    // drawing of another step.
    if (auto entry = heldStep())
        return entry;
    // One drawing at a time; whoever waited finds the panel drawn meanwhile.
    QMutexLocker drawing(&drawLock_);
    if (auto entry = heldStep())
        return entry;
    // The painter runs with drawLock_ held but not lock_, so readers such as entries() and
    // panelsDrawn() carry on while it draws.
    CompilationMapEntry entry = painter_(step);
    QMutexLocker locked(&lock_);
    ++drawn_;
    kept_.emplace_back(step, entry);
    while (kept_.size() > kKeptPanels)
        kept_.pop_front();
    mostHeld_ = std::max(mostHeld_, kept_.size());
    return entry;
}

int CompilationMapEntriesBox::panelsDrawn() const
{
    QMutexLocker locked(&lock_);
    return drawn_;
}

size_t CompilationMapEntriesBox::mostPanelsHeld() const
{
    QMutexLocker locked(&lock_);
    // A list box holds its whole list at once, so it reports the list's size.
    return painter_ ? mostHeld_ : entries_.size();
}

std::optional<QString> CompilationMapEntriesBox::clipAddress() const
{
    QMutexLocker locked(&lock_);
    return clipAddress_;
}
