#pragma once

#include "highlights/CompilationClip.h"
#include "model/CameraSources.h"

#include <QImage>
#include <QString>

class FrameGrabber;

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The still frame and the strobe frames the reel editor shows for a clip, read straight from
// the event's camera files (not from the reel's composition). The planning functions are pure;
// the loaders read files, block, and are meant for worker threads (never the GUI thread). Times
// are seconds on the event's time line (0 = start of the first minute).
namespace reelclipframes
{
struct Target {
    QString camera;
    double time = 0;
};

// Without segments (or none left inside In…Out): the clip's camera at In. Otherwise the longest
// segment cut to In…Out, preferring cameras other than "Front", earlier on ties; at its middle.
Target thumbnailTarget(const CompilationClip &clip);
// "<clip id>-<camera>-<trunc(time × 10)>": a load restarts when this changes.
QString taskKey(const CompilationClip &clip, const Target &target);

// One camera file laid on the event's time line.
struct FileEntry {
    QString path;
    double start = 0;
    double duration = 0;
};
// Seconds of a file, none when they cannot be read.
using DurationOf = std::function<std::optional<double>(const QString &path)>;
enum class ListRule {
    thumbnail, // an unreadable length counts 60 s and keeps the file
    strobe     // an unreadable length, or one of 0.5 s or less, drops the file and counts 60 s
};
// The camera's minute slots ("Front"'s for a label that is not one of the six) laid end to end;
// a missing minute adds 60 s. `endOfList` receives the running start after the last slot.
std::vector<FileEntry> cameraFileList(const CameraSources &sources, const QString &camera,
                                      const DurationOf &durationOf, ListRule rule,
                                      double *endOfList = nullptr);
// The last entry starting at or before t; null when none.
const FileEntry *entryAt(const std::vector<FileEntry> &list, double t);
// t − start, limited to the entry's duration and raised to 0.
double offsetInto(const FileEntry &entry, double t);

// The distinct segment cameras in text order, or the clip's camera without segments.
std::vector<QString> cameras(const CompilationClip &clip);
// The camera of the first segment holding t (open ends run to the next segment's start or on);
// the last segment's camera when none holds it; the clip's camera without segments.
QString cameraAt(const CompilationClip &clip, double t);
// frameRate × (end − in) / 6, truncated, kept within 8…36.
int sampleCount(double frameRate, double in, double end);
// n times from `in` to `end`, both ends included.
std::vector<double> sampleTimes(double in, double end, int n);

// Blocking loaders (any thread but the GUI thread). Each checks `cancel` between files and
// frames and gives up with what it has when it is set. A clip whose folder lies outside every
// root (the library's folders, reelclips::withinRoots) gives nothing, and its folder is not read;
// the clip's times are held to its event's footage.
std::optional<QImage> loadThumbnail(const CompilationClip &clip, const QStringList &roots,
                                    const std::atomic<bool> *cancel = nullptr);
// Opens a camera file for several grabs; null when it cannot be read.
using OpenGrabber = std::function<std::unique_ptr<FrameGrabber>(const QString &path)>;
// The samples are taken in time order with one open file per camera at a time, so each file is
// opened once however many samples fall in it. An empty opener: FrameGrabber::open.
std::vector<QImage> loadStrobeFrames(const CompilationClip &clip, const QStringList &roots,
                                     const std::atomic<bool> *cancel = nullptr,
                                     const OpenGrabber &openGrabber = {});
} // namespace reelclipframes
