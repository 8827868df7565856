/*
 * Decides which files of an event folder may be opened, and lays a clip's video onto reel tracks.
 * withinRoots gates findEventFiles, which resolves the camera sources, blanks every file
 * isEventFile rejects and measures the minutes from what is left. insertClipVideo walks the clip's
 * active ranges through each camera's minute files, probing each, and appends the covered pieces
 * to a track at a running cursor. Reel times pass through at600.
 */
#include "highlights/ReelClipLoader.h"

#include "model/CameraSources.h"
#include "platform/MediaProbe.h"
#include "platform/crypt/CameraFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace reelclips
{

bool isEventFile(const QString &folder, const QString &file)
{
    if (!QDir::isAbsolutePath(folder))
        return false;
    // A link is followed to its end: one that stays inside the folder is the folder's own file
    // (as the viewer and the telemetry use it); one that leads elsewhere is not.
    const QFileInfo info(file);
    if (!info.isFile())
        return false;
    // Both real paths must exist. The '/' added to the root stops a folder "/a/ev" from admitting
    // "/a/ev2/x".
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    return !root.isEmpty() && !real.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}

namespace
{
double at600(double seconds)
{
    // Rounds seconds to timescale 600 and back, so placed times match what a MediaTime holds.
    return MediaTime::fromSeconds(seconds, 600).seconds();
}
} // namespace

bool EventFiles::anyFile() const
{
    for (const auto &[label, entries] : sources.paddedSequences)
        for (const CameraSources::PaddedEntry &entry : entries)
            if (entry.url)
                return true;
    return false;
}

QStringList lockedFiles(const EventFiles &files)
{
    QStringList locked;
    for (const auto &[label, entries] : files.sources.paddedSequences)
        for (const CameraSources::PaddedEntry &entry : entries)
            if (entry.url) {
                const CameraFile::State state = CameraFile::look(*entry.url).state;
                if (state == CameraFile::State::locked)
                    locked << QFileInfo(*entry.url).fileName();
            }
    return locked;
}

namespace
{
// The real path (links followed); for a path that names nothing, the path itself cleaned (nothing
// is read through it).
QString realPath(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}
} // namespace

bool withinRoots(const QString &folder, const QStringList &roots)
{
    if (!QDir::isAbsolutePath(folder))
        return false;
    const QString real = realPath(folder);
    for (const QString &root : roots) {
        if (!QDir::isAbsolutePath(root))
            continue;
        const QString base = realPath(root);
        // A root already ending in '/' is used as is, so the root "/" admits every absolute
        // folder. Example: root "/lib" admits "/lib" and "/lib/x" but not "/lib2/x".
        if (real == base || real.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/')))
            return true;
    }
    return false;
}

EventFiles findEventFiles(const QString &folder, const QStringList &roots,
                          const CameraSources::FolderLister &lister)
{
    EventFiles files;
    if (!withinRoots(folder, roots)) {
        files.outsideRoots = true;
        return files;
    }
    files.sources = CameraSources::resolve(folder, lister);
    // Only files that really belong to the folder take part.
    for (auto &[label, entries] : files.sources.paddedSequences)
        for (CameraSources::PaddedEntry &entry : entries)
            if (entry.url && !isEventFile(folder, *entry.url))
                entry.url.reset();
    files.durations = files.sources.minuteDurations();
    files.length = CameraSources::footageSeconds(files.durations);
    return files;
}

InsertResult insertClipVideo(const CompilationClip &clip, const EventFiles &files,
                             ReelComposition::Track &primary, ReelComposition::Track &alternate,
                             double insertSeconds)
{
    if (files.outsideRoots)
        return CompilationExportError::makeNotInLibrary(clip.displayName(), clip.eventFolderPath);
    if (!files.anyFile())
        return CompilationExportError::makeFilesNotFound(clip.displayName());
    const CameraSources &sources = files.sources;
    const MinuteDurations &known = files.durations;

    std::vector<ReelTrackSpan> spans;
    double cursor = at600(insertSeconds);
    const std::vector<CompilationClip::Range> ranges = clip.activeRanges();
    for (size_t r = 0; r < ranges.size(); ++r) {
        const CompilationClip::Range &range = ranges[r];
        // A jump is two consecutive non-replay ranges of one camera with more than 1 ms of source
        // skipped between them. Example: Front 10–20 then Front 30–40 puts the second range on the
        // alternate track; Front 10–20 then Rear 30–40 does not.
        const bool jump = r > 0 && !ranges[r - 1].isReplay && !range.isReplay &&
                          ranges[r - 1].camera == range.camera &&
                          ranges[r - 1].srcEnd + 0.001 < range.srcStart;
        ReelComposition::Track &track = jump ? alternate : primary;
        const double rangeStart = cursor;
        // A camera with no sequence places nothing and leaves the cursor where it was.
        const auto files = sources.paddedSequences.find(range.camera);
        if (files != sources.paddedSequences.end()) {
            // `offset` is where the current file starts on the event's source time line. A missing
            // or unreadable file still advances it by the minute's known length, or by 0 when that
            // is unknown.
            double offset = 0;
            bool leadFlag = true;
            for (const CameraSources::PaddedEntry &entry : files->second) {
                std::optional<double> knownSeconds;
                if (auto it = known.find(entry.minuteKey); it != known.end() && it->second.isNumeric())
                    knownSeconds = it->second.seconds();
                if (!entry.url) {
                    offset += knownSeconds.value_or(0);
                    continue;
                }
                const MediaInfo info = MediaProbe::probe(*entry.url);
                if (!info.opened || !info.duration.isNumeric()) {
                    offset += knownSeconds.value_or(0);
                    continue;
                }
                const double assetDuration = info.duration.seconds();
                // The minute's known length caps what is used, and the first readable file's
                // excess is a lead skipped at its start. Example: a 65 s file for a 60 s minute
                // gives usable 60 and lead 5. Later files have no lead.
                const double usable = std::min(knownSeconds.value_or(assetDuration), assetDuration);
                const double lead = leadFlag ? std::max(0.0, assetDuration - usable) : 0.0;
                const double fileOffset = offset;
                leadFlag = false;
                offset += usable;
                // The part of the range inside this file's span. Example: a file at 60 with 60 s
                // usable and the range 50–80 give 60–80, read from file second lead + 0.
                const double overlapStart = std::max(range.srcStart, fileOffset);
                const double overlapEnd = std::min(fileOffset + usable, range.srcEnd);
                if (!(overlapStart < overlapEnd) || !info.hasVideo)
                    continue;
                // The piece stops where the video track ends, which may be before the file's
                // end (a longer sound track).
                const double trackLength =
                    info.videoDuration.isNumeric() ? info.videoDuration.seconds() : assetDuration;
                const double sourceStart = lead + (overlapStart - fileOffset);
                const double piece = std::min(overlapEnd - overlapStart, trackLength - sourceStart);
                // Pieces of 1 ms or less are dropped, including those the end of the video track
                // leaves empty.
                if (piece <= 0.001)
                    continue;
                const double fileStart = at600(sourceStart);
                const double fileDuration = at600(piece);
                // std::max returns a NaN first argument unchanged, hence the separate NaN floor.
                const double speed = std::max(static_cast<double>(range.speed), 0.01);
                const double speedOrFloor = std::isnan(speed) ? 0.01 : speed;
                const double reelLength =
                    std::abs(speedOrFloor - 1.0) > 0.001 ? at600(fileDuration / speedOrFloor) : fileDuration;
                if (reelLength <= 0)
                    continue;
                track.pieces.push_back({*entry.url, fileStart, fileDuration, cursor, reelLength});
                // The cursor follows what was actually placed, so the next piece starts where
                // this one ends on the track.
                cursor += reelLength;
            }
        }
        if (jump)
            spans.push_back({rangeStart, cursor, alternate.trackID});
    }
    return spans;
}

} // namespace reelclips
