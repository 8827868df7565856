/*
 * Loads a clip's thumbnail and its strobe frames from the event's camera files. cameraFileList
 * lays one camera's minute files end to end on a single timeline, leaving 60-second gaps for
 * missing minutes. entryAt and offsetInto then map a source time to a file and a position within
 * it. loadThumbnail grabs one frame at the camera and time chosen by thumbnailTarget.
 * loadStrobeFrames bounds the clip to the first camera's footage, spreads 8 to 36 sample times
 * over it and follows cameraAt from camera to camera, keeping each camera's current file open
 * between ascending samples.
 */
#include "highlights/ReelClipFrames.h"

#include "highlights/ReelClipBounds.h"
#include "highlights/ReelClipLoader.h"

#include "model/CameraLabels.h"
#include "platform/FolderAccess.h"
#include "platform/FrameGrabber.h"
#include "platform/MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace reelclipframes
{
namespace
{
// This is the assumed length for a minute slot with no file, or with a file that cannot be used,
// so later files keep their place on the timeline.
constexpr double kMissingMinuteSeconds = 60.0;

std::optional<double> probedSeconds(const QString &path)
{
    const MediaTime d = MediaProbe::duration(path);
    // A duration that is not a number of seconds gives nothing, and the list rule then decides
    // what the file counts as.
    if (!d.isNumeric())
        return std::nullopt;
    return d.seconds();
}

bool framesCancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

std::optional<QImage> grabAt(const std::vector<FileEntry> &list, double t, QSize maximum, double tolerance)
{
    const FileEntry *entry = entryAt(list, t);
    if (!entry)
        return std::nullopt;
    // The grab asks for the offset inside the file, not the timeline time.
    const auto frame = FrameGrabber::grab(entry->path, MediaTime::fromSeconds(offsetInto(*entry, t), 600),
                                          FrameGrabber::withTolerance(maximum, tolerance));
    if (!frame || frame->image.isNull())
        return std::nullopt;
    return frame->image;
}
} // namespace

Target thumbnailTarget(const CompilationClip &clip)
{
    // The clip's own camera at its In is used when there are no segments, or when no segment
    // overlaps the clip's span.
    const Target fallback{clip.cameraLabel, clip.inSeconds};
    if (!clip.hasSegments())
        return fallback;
    struct Cut {
        QString camera;
        double start;
        double end;
    };
    std::vector<Cut> cuts;
    const auto &segments = *clip.cameraSegments;
    for (size_t i = 0; i < segments.size(); ++i) {
        const ClipCameraSegment &s = segments[i];
        // Each segment is cut to the clip's span. A segment without an end runs to the next
        // segment's start, or to Out for the last segment.
        const double start = std::max(s.sourceStartSeconds, clip.inSeconds);
        double end = clip.outSeconds;
        if (s.sourceEndSeconds)
            end = std::min(*s.sourceEndSeconds, clip.outSeconds);
        else if (i + 1 < segments.size())
            end = std::min(segments[i + 1].sourceStartSeconds, clip.outSeconds);
        if (start < end)
            cuts.push_back({s.cameraLabel, start, end});
    }
    if (cuts.empty())
        return fallback;
    // Other cameras are preferred over Front whenever any remain. Among the candidates the longest
    // cut wins, with the first one winning a tie. Example: Front for 10 s and Back for 4 s picks
    // Back, at its midpoint.
    const bool anyOther = std::any_of(cuts.begin(), cuts.end(),
                                      [](const Cut &c) { return c.camera != QLatin1String("Front"); });
    const Cut *best = nullptr;
    for (const Cut &c : cuts) {
        if (anyOther && c.camera == QLatin1String("Front"))
            continue;
        if (!best || (c.end - c.start) > (best->end - best->start))
            best = &c;
    }
    // best is set here, because cuts is non-empty and, when anyOther holds, at least one non-Front
    // cut exists.
    return {best->camera, (best->start + best->end) / 2};
}

QString taskKey(const CompilationClip &clip, const Target &target)
{
    // The time is truncated to tenths, so nearby times share a key: 12.37 s gives 123. Non-finite
    // times use 0.
    const double tenths = std::trunc(target.time * 10);
    const long long whole = std::isfinite(tenths) ? static_cast<long long>(tenths) : 0;
    return clip.id.toString(QUuid::WithoutBraces) + QLatin1Char('-') + target.camera + QLatin1Char('-') +
           QString::number(whole);
}

std::vector<FileEntry> cameraFileList(const CameraSources &sources, const QString &camera,
                                      const DurationOf &durationOf, ListRule rule, double *endOfList)
{
    std::vector<FileEntry> list;
    double running = 0;
    auto minuteSlots = sources.paddedSequences.find(camera);
    // A camera with no sequence of its own reads Front's files.
    if (minuteSlots == sources.paddedSequences.end())
        minuteSlots = sources.paddedSequences.find(QStringLiteral("Front"));
    if (minuteSlots != sources.paddedSequences.end()) {
        for (const CameraSources::PaddedEntry &slot : minuteSlots->second) {
            if (!slot.url) {
                running += kMissingMinuteSeconds;
                continue;
            }
            const std::optional<double> seconds = durationOf(*slot.url);
            const bool usable = seconds && std::isfinite(*seconds) && *seconds >= 0;
            // The strobe rule drops unreadable files and files of half a second or less, but still
            // advances the timeline by 60 s. The thumbnail rule keeps unreadable files with an
            // assumed length of 60 s. Example: slots of 60 s, missing and 58 s give files starting
            // at 0 and 120, with an end of 178.
            if (rule == ListRule::strobe && (!usable || *seconds <= 0.5)) {
                running += kMissingMinuteSeconds;
                continue;
            }
            const double length = usable ? *seconds : kMissingMinuteSeconds;
            list.push_back({*slot.url, running, length});
            running += length;
        }
    }
    if (endOfList)
        *endOfList = running;
    return list;
}

const FileEntry *entryAt(const std::vector<FileEntry> &list, double t)
{
    // Searching from the back returns the last file that starts at or before t. A t inside a gap
    // or past the end therefore maps to the preceding file, and a t before the first start gives
    // null.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->start <= t)
            return &*it;
    return nullptr;
}

double offsetInto(const FileEntry &entry, double t)
{
    // The offset is held to [0, duration], so a t past the file's end asks for its last frame.
    return std::max(0.0, std::min(t - entry.start, entry.duration));
}

std::vector<QString> cameras(const CompilationClip &clip)
{
    if (!clip.hasSegments())
        return {clip.cameraLabel};
    std::vector<QString> labels;
    for (const ClipCameraSegment &s : *clip.cameraSegments)
        if (std::find(labels.begin(), labels.end(), s.cameraLabel) == labels.end())
            labels.push_back(s.cameraLabel);
    // The labels are sorted by plain compare, so the first label, whose footage bounds the strobe,
    // does not depend on segment order.
    std::sort(labels.begin(), labels.end(),
              [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return labels;
}

QString cameraAt(const CompilationClip &clip, double t)
{
    if (!clip.hasSegments())
        return clip.cameraLabel;
    const auto &segments = *clip.cameraSegments;
    for (size_t i = 0; i < segments.size(); ++i) {
        const ClipCameraSegment &s = segments[i];
        // The negated test also skips a segment whose start is NaN.
        if (!(s.sourceStartSeconds <= t))
            continue;
        std::optional<double> end = s.sourceEndSeconds;
        if (!end && i + 1 < segments.size())
            end = segments[i + 1].sourceStartSeconds;
        // A segment with no end and no successor covers every later time.
        if (!end || *end > t)
            return s.cameraLabel;
    }
    // Any time that matches no segment, such as one before every start, takes the last segment's
    // camera.
    return segments.back().cameraLabel;
}

int sampleCount(double frameRate, double in, double end)
{
    // This aims for one sample per six frames of the span, held to [8, 36]. Example: 30 fps over 4
    // s gives 20, while over 1 s it gives 5, which is raised to 8.
    const double raw = std::trunc(frameRate * (end - in) / 6.0);
    if (!std::isfinite(raw) || raw < 8)
        return 8;
    return raw > 36 ? 36 : static_cast<int>(raw);
}

std::vector<double> sampleTimes(double in, double end, int n)
{
    std::vector<double> times;
    if (n <= 0)
        return times;
    if (n == 1)
        return {in};
    for (int k = 0; k < n; ++k)
        times.push_back(in + (static_cast<double>(k) / (n - 1)) * (end - in));
    return times;
}

std::optional<QImage> loadThumbnail(const CompilationClip &clip, const QStringList &roots,
                                    const std::atomic<bool> *cancel)
{
    // Folders outside the given roots are never opened.
    if (!reelclips::withinRoots(clip.eventFolderPath, roots))
        return std::nullopt;
    FolderAccess::Guard access(clip.eventFolderPath);
    Target target = thumbnailTarget(clip);
    // A time before the footage (or not a number) shows its start; one past it, its last frame.
    if (!(target.time >= 0))
        target.time = 0;
    const CameraSources sources = CameraSources::resolve(clip.eventFolderPath);
    // Resolving sources and probing files can block, so cancellation is checked after each step.
    if (framesCancelled(cancel))
        return std::nullopt;
    const std::vector<FileEntry> list =
        cameraFileList(sources, target.camera, probedSeconds, ListRule::thumbnail);
    if (framesCancelled(cancel))
        return std::nullopt;
    // A moment in a missing minute or after the last file shows the found file's last frame.
    return grabAt(list, target.time, QSize(320, 180), 2.0);
}

std::vector<QImage> loadStrobeFrames(const CompilationClip &given, const QStringList &roots,
                                     const std::atomic<bool> *cancel, const OpenGrabber &openGrabber)
{
    if (!reelclips::withinRoots(given.eventFolderPath, roots))
        return {};
    FolderAccess::Guard access(given.eventFolderPath);
    CompilationClip clip = given;
    std::vector<QImage> frames;
    const CameraSources sources = CameraSources::resolve(clip.eventFolderPath);
    const std::vector<QString> labels = cameras(clip);
    std::map<QString, std::vector<FileEntry>> lists;
    double footage = 0;
    bool anyFiles = false;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (framesCancelled(cancel))
            return frames;
        double end = 0;
        // The end of the first label's list is the footage length used to bound the clip.
        lists[labels[i]] = cameraFileList(sources, labels[i], probedSeconds, ListRule::strobe, &end);
        anyFiles = anyFiles || !lists[labels[i]].empty();
        if (i == 0)
            footage = end;
    }
    if (!anyFiles)
        return frames;
    // Without a footage length, the clip's stored times are used unbounded.
    if (footage > 0)
        clip = reelclipbounds::heldToEvent(clip, footage);
    // Sampling stops at the footage end, so an Out past the footage is cut short.
    const double end = (footage > 0 && footage < clip.outSeconds) ? footage : clip.outSeconds;
    if (!(end > clip.inSeconds))
        return frames;
    double rate = 0;
    for (const QString &label : labels) {
        const auto &list = lists[label];
        if (list.empty())
            continue;
        // The frame rate comes from the first file of the first camera, in label order, that has
        // video with a positive nominal rate. Otherwise it is 30, and it is never below 1.
        const MediaInfo info = MediaProbe::probe(list.front().path);
        if (info.hasVideo && info.nominalFrameRate > 0) {
            rate = info.nominalFrameRate;
            break;
        }
    }
    if (rate == 0)
        rate = 30;
    rate = std::max(rate, 1.0);
    // Times ascend, so a camera's file never comes back once the next one is reached: keeping the
    // camera's current file open serves all its samples from one open (and one decoder).
    struct StrobeOpenFile {
        const FileEntry *entry = nullptr;
        std::unique_ptr<FrameGrabber> grabber; // null: the file could not be opened
    };
    std::map<QString, StrobeOpenFile> open;
    const FrameGrabber::Options options = FrameGrabber::withTolerance(QSize(320, 200), 0.5);
    for (double t : sampleTimes(clip.inSeconds, end, sampleCount(rate, clip.inSeconds, end))) {
        if (framesCancelled(cancel))
            return frames;
        const QString camera = cameraAt(clip, t);
        auto list = lists.find(camera);
        if (list == lists.end())
            list = lists.find(QStringLiteral("Front"));
        if (list == lists.end())
            continue;
        const FileEntry *entry = entryAt(list->second, t);
        if (!entry)
            continue;
        // open is keyed by the list's label, so each camera keeps its own current file across
        // samples.
        StrobeOpenFile &file = open[list->first];
        // Switching files closes the previous grabber first, so at most one file per camera is
        // open.
        if (file.entry != entry) {
            file.grabber.reset(); // the camera's previous file is done
            file.entry = entry;
            // openGrabber, when given, replaces FrameGrabber::open for every file.
            file.grabber = openGrabber ? openGrabber(entry->path) : FrameGrabber::open(entry->path);
        }
        // A file that failed to open stays recorded as the current entry, so later samples in it
        // are skipped without retrying.
        if (!file.grabber)
            continue;
        const auto frame =
            file.grabber->copyImage(MediaTime::fromSeconds(offsetInto(*entry, t), 600), options);
        if (frame && !frame->image.isNull())
            frames.push_back(frame->image);
    }
    return frames;
}
} // namespace reelclipframes
