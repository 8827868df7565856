#pragma once

#include "library/EventMediaFiles.h"
#include "model/ClipModel.h"

#include <QImage>
#include <QList>
#include <QSize>

#include <map>
#include <optional>
#include <vector>

// The frames of an event row's hover preview: a fixed number of small stills spread evenly over
// the last stretch (120 s for the library) of the event's front-camera footage, in time order.
// No cache and no state: each call is one pass. Blocking: run off the GUI thread. Thread-safe.
// Progress goes to the log as "[Strobe:<folder>] ..." lines.
namespace strobe
{

inline constexpr QSize maximumSize{640, 400};
inline constexpr double toleranceSeconds = 1.0;

// One wanted frame: its place in the result, the usable file it comes from and the time in
// that file.
struct FrameRequest {
    int slot = 0;
    int fileIndex = 0;
    double time = 0;
    friend bool operator==(const FrameRequest &, const FrameRequest &) = default;
};

// One frame made: the image and where it lies in the sampled stretch (the usable files laid
// end to end, in seconds from the first one's start).
struct Frame {
    QImage image;
    double time = 0;
};

// Spreads `frameCount` times evenly over the last min(total, window) seconds of files of the
// given durations laid end to end (the first at its start, the last at its very end; one frame
// at its middle) and maps each to a file and a time in it. *span receives that length.
std::vector<FrameRequest> planFrameRequests(const std::vector<double> &durations, int frameCount,
                                            double window, double *span = nullptr);

// The requests by file index, each file's list in input order.
std::map<int, std::vector<FrameRequest>> groupFrameRequestsByFile(const std::vector<FrameRequest> &requests);

// Decodes the requests' frames from one file (within a second of each time, or any frame with
// `anyTolerance`) into their slots of `results`, replacing what a slot held; a failure leaves
// its slot as it was.
void grabStrobeFrames(const QString &file, const std::vector<FrameRequest> &requests, bool anyTolerance,
                      std::vector<std::optional<QImage>> &results);

// The whole pass, with each frame's place in the stretch.
std::vector<Frame> loadFrames(const ClipModel &clip, int frameCount, double window,
                              const LogLine &log = printLogLine);

} // namespace strobe

// The frames alone (see strobe::loadFrames); empty when nothing can be read. Never fails.
QList<QImage> loadStrobeFrames(const ClipModel &clip, int frameCount, double window,
                               const LogLine &log = printLogLine);
// The library's name for the same pass.
QList<QImage> sampleStrobeFrames(const ClipModel &clip, int count, double window,
                                 const LogLine &log = printLogLine);
