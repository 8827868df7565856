#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <optional>
#include <vector>

// One map panel of a reel clip: the picture and address for `clipTime` seconds of the clip's
// output (counted from the clip's start).
struct CompilationMapEntry {
    double clipTime = 0;
    QImage image;                   // null when the snapshot failed
    std::optional<QString> address; // lines separated by "\n"
    QString attribution;            // the map source's credit, drawn on the panel; empty: none
};

// The map panels of one reel clip, shared between the jobs that make them (which append in
// clip-time order, possibly while the reel already plays) and the compositor that draws them.
//
// Thread-safe: every access holds the box's own lock, and only for the copy or the append;
// nobody draws while holding it. Shared by std::shared_ptr between its users.
class CompilationMapEntriesBox
{
  public:
    explicit CompilationMapEntriesBox(std::vector<CompilationMapEntry> entries = {});

    void append(CompilationMapEntry entry);
    void setClipAddress(std::optional<QString> address);

    // Copies taken under the lock (QImage copies share their pixels).
    std::vector<CompilationMapEntry> entries() const;
    std::optional<QString> clipAddress() const;

  private:
    mutable QMutex lock_;
    std::vector<CompilationMapEntry> entries_; // guarded by lock_
    std::optional<QString> clipAddress_;       // guarded by lock_
};
