/*
 * Picks evenly spaced frames from the last stretch of an event's front camera recording.
 * loadFrames lists the folder and takes the newest usable files until they cover the window;
 * planFrameRequests spreads the frame times over the last span seconds of those files;
 * grabStrobeFrames decodes each file's requests, first within a tolerance and then, if any slot
 * stayed empty, at any frame. Results sit in slots indexed by request, so a frame missing after
 * both passes is left out. loadStrobeFrames and sampleStrobeFrames keep only the images.
 */
#include "library/StrobeFrames.h"

#include "platform/FrameGrabber.h"
#include "platform/MediaProbe.h"
#include "platform/Paths.h"

#include <QDir>

#include <algorithm>

namespace strobe
{

std::vector<FrameRequest> planFrameRequests(const std::vector<double> &durations, int frameCount,
                                            double window, double *span)
{
    double total = 0;
    for (const double d : durations)
        total += d;
    // The span is the window, or the whole recording when it is shorter.
    const double length = std::min(total, window);
    if (span)
        *span = length;
    std::vector<FrameRequest> requests;
    // span is reported even when no requests are made: for no files or a non-positive count.
    if (durations.empty() || frameCount <= 0)
        return requests;
    requests.reserve(static_cast<size_t>(frameCount));
    for (int i = 0; i < frameCount; ++i) {
        // A single frame lands in the middle of the span; otherwise the first is at its start and
        // the last at its end.
        const double fraction = frameCount == 1 ? 0.5 : double(i) / double(frameCount - 1);
        const double t = (total - length) + length * fraction;
        // The first file whose end lies beyond t, else the last one.
        int file = static_cast<int>(durations.size()) - 1;
        // Defaults to the last file, so a time equal to the total maps to that file's end.
        double fileStart = total - durations.back();
        double start = 0;
        // Example: durations 60 and 60, window 90, four frames: length 90, times 30, 60, 90, 120.
        // 30 falls in file 0 at 30; 60 is not below 60, so it is file 1 at 0; 90 is file 1 at 30;
        // 120 matches no file and takes the last one at 60.
        for (size_t j = 0; j < durations.size(); ++j) {
            if (t < start + durations[j]) {
                file = static_cast<int>(j);
                fileStart = start;
                break;
            }
            start += durations[j];
        }
        const double d = durations[static_cast<size_t>(file)];
        // Clamping keeps rounding from asking for a time before the file's start or past its end.
        requests.push_back({i, file, std::clamp(t - fileStart, 0.0, d)});
    }
    return requests;
}

std::map<int, std::vector<FrameRequest>> groupFrameRequestsByFile(const std::vector<FrameRequest> &requests)
{
    std::map<int, std::vector<FrameRequest>> groups;
    for (const FrameRequest &request : requests)
        groups[request.fileIndex].push_back(request);
    return groups;
}

void grabStrobeFrames(const QString &file, const std::vector<FrameRequest> &requests, bool anyTolerance,
                      std::vector<std::optional<QImage>> &results)
{
    const std::unique_ptr<FrameGrabber> grabber = FrameGrabber::open(file);
    // A file that cannot be opened leaves its slots empty.
    if (!grabber)
        return;
    const FrameGrabber::Options options = anyTolerance
                                              ? FrameGrabber::anyFrame(maximumSize)
                                              : FrameGrabber::withTolerance(maximumSize, toleranceSeconds);
    for (const FrameRequest &request : requests) {
        // Slots outside results are skipped; times are passed at a timescale of 600.
        if (request.slot < 0 || static_cast<size_t>(request.slot) >= results.size())
            continue;
        if (auto frame = grabber->copyImage(MediaTime::fromSeconds(request.time, 600), options))
            results[static_cast<size_t>(request.slot)] = std::move(frame->image);
    }
}

std::vector<Frame> loadFrames(const ClipModel &clip, int frameCount, double window, const LogLine &log)
{
    const QString folder = clip.folderURL;
    const QString prefix =
        QStringLiteral("[Strobe:") + paths::lastComponent(paths::standardized(folder)) + QStringLiteral("] ");
    const std::optional<QStringList> entries = listVisibleEntries(folder);
    if (!entries) {
        log(prefix + QStringLiteral("Cannot list folder"));
        return {};
    }
    const QStringList candidates = frontCameraCandidates(*entries);
    if (candidates.isEmpty()) {
        log(prefix + QStringLiteral("No candidates"));
        return {};
    }

    // Newest first, until the files taken cover the window.
    QStringList files;
    std::vector<double> durations;
    double total = 0;
    // Walking backwards and prepending keeps files and durations in the candidates' order while
    // taking the last ones first.
    for (qsizetype i = candidates.size() - 1; i >= 0; --i) {
        const QString path = QDir(folder).filePath(candidates.at(i));
        const MediaTime duration = MediaProbe::duration(path);
        // Files without a numeric duration, or of one second or less, are skipped and do not count
        // toward the window.
        if (!duration.isNumeric() || duration.seconds() <= 1.0)
            continue;
        files.prepend(path);
        durations.insert(durations.begin(), duration.seconds());
        total += duration.seconds();
        if (total >= window)
            break;
    }
    if (files.isEmpty()) {
        log(prefix + QStringLiteral("No usable files found"));
        return {};
    }

    double span = 0;
    const std::vector<FrameRequest> requests = planFrameRequests(durations, frameCount, window, &span);
    log(prefix + QStringLiteral("%1 file(s), totalDur=%2s, window=%3s")
                     .arg(files.size())
                     .arg(QString::asprintf("%.1f", total), QString::asprintf("%.1f", span)));

    // One slot per requested frame; max keeps a negative count from sizing the vector.
    std::vector<std::optional<QImage>> results(static_cast<size_t>(std::max(0, frameCount)));
    for (const auto &[fileIndex, group] : groupFrameRequestsByFile(requests)) {
        const QString &path = files.at(fileIndex);
        grabStrobeFrames(path, group, false, results);
        // The second pass runs only when a slot of this file stayed empty, and asks for every
        // request of the group again.
        const bool missing = std::any_of(group.begin(), group.end(), [&](const FrameRequest &r) {
            return !results[static_cast<size_t>(r.slot)].has_value();
        });
        if (missing)
            grabStrobeFrames(path, group, true, results);
    }

    std::vector<Frame> frames;
    for (const FrameRequest &request : requests) {
        std::optional<QImage> &slot = results[static_cast<size_t>(request.slot)];
        if (!slot)
            continue;
        // A frame's time is measured from the start of the first file taken: the durations of the
        // earlier files plus its offset in its own.
        double start = 0;
        for (int j = 0; j < request.fileIndex; ++j)
            start += durations[static_cast<size_t>(j)];
        frames.push_back({std::move(*slot), start + request.time});
    }
    log(prefix + QStringLiteral("Generated %1/%2 frames").arg(frames.size()).arg(frameCount));
    return frames;
}

} // namespace strobe

QList<QImage> loadStrobeFrames(const ClipModel &clip, int frameCount, double window, const LogLine &log)
{
    QList<QImage> images;
    for (strobe::Frame &frame : strobe::loadFrames(clip, frameCount, window, log))
        images.append(std::move(frame.image));
    return images;
}

QList<QImage> sampleStrobeFrames(const ClipModel &clip, int count, double window, const LogLine &log)
{
    // Passes straight through to loadStrobeFrames with the same arguments.
    return loadStrobeFrames(clip, count, window, log);
}
