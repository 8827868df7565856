#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// One map panel of a reel clip: the picture and address for `clipTime` seconds of the clip's
// output (counted from the clip's start).
struct CompilationMapEntry {
    double clipTime = 0;
    QImage image;                   // null when the snapshot failed
    std::optional<QString> address; // lines separated by "\n"
    QString attribution{};          // the map source's credit, drawn on the panel; empty: none
};

// The map panels of one reel clip, shared between the jobs that make them (which append in
// clip-time order, possibly while the reel already plays) and the compositor that draws them.
//
// Thread-safe: every access holds the box's own lock, and only for the copy or the append;
// nobody draws while holding it. Shared by std::shared_ptr between its users.
//
// A box made with a step painter (the export) holds no list: the panel of a step is drawn when
// first asked for and only the newest kKeptPanels are kept, so its memory stays the same however
// long the clip. Steps lie at k × interval (k = 0 … steps − 1).
class CompilationMapEntriesBox
{
  public:
    // Draws the entry of one step; called under the box's drawing lock, one call at a time.
    using StepPainter = std::function<CompilationMapEntry(int step)>;
    static constexpr size_t kKeptPanels = 2;

    explicit CompilationMapEntriesBox(std::vector<CompilationMapEntry> entries = {});
    CompilationMapEntriesBox(int steps, double interval, StepPainter painter);

    void append(CompilationMapEntry entry);
    void setClipAddress(std::optional<QString> address);

    // Copies taken under the lock (QImage copies share their pixels). A painted box gives the
    // panels it holds now.
    std::vector<CompilationMapEntry> entries() const;
    std::optional<QString> clipAddress() const;

    // The panel for `clipTime`: the only entry whatever its time, else the nearest (earlier on a
    // tie); nothing without entries. A painted box draws the step's panel when it holds none.
    std::optional<CompilationMapEntry> entryFor(double clipTime) const;
    // The step nearest to `clipTime` of `steps` steps `interval` apart (earlier on a tie; not a
    // number: 0). Pure.
    static int nearestStep(double clipTime, int steps, double interval);

    // Panels drawn by the painter so far, and the most held at once (bounded by kKeptPanels).
    int panelsDrawn() const;
    size_t mostPanelsHeld() const;

  private:
    mutable QMutex lock_;
    std::vector<CompilationMapEntry> entries_; // guarded by lock_
    std::optional<QString> clipAddress_;       // guarded by lock_
    // Painted boxes only.
    int steps_ = 0;
    double interval_ = 0;
    StepPainter painter_;
    mutable QMutex drawLock_;                                      // held while the painter draws
    mutable std::deque<std::pair<int, CompilationMapEntry>> kept_; // guarded by lock_; newest last
    mutable int drawn_ = 0;                                        // guarded by lock_
    mutable size_t mostHeld_ = 0;                                  // guarded by lock_
};
