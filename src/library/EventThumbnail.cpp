/*
 * Picks a front-camera file and a time for an event's still picture, then decodes one frame.
 * generate lists the folder and narrows it to front-camera MP4 candidates. choose then picks the
 * file and offset from the event time, and the file's length is measured when no offset came.
 * Finally the frame grabber is asked for a frame, and every way of ending empty writes a log line.
 */
#include "library/EventThumbnail.h"

#include "platform/FrameGrabber.h"
#include "platform/MediaProbe.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

EventThumbnail::Choice EventThumbnail::choose(const QStringList &candidates,
                                              const std::optional<QDateTime> &eventTime)
{
    if (candidates.isEmpty())
        return {};
    if (!eventTime)
        return {candidates.at(candidates.size() / 2), std::nullopt};
    Choice choice{candidates.last(), 0.0};
    // Candidates are in name order, so each later file starting at or before the event time
    // replaces the earlier choice; files whose names give no start time, or start after the event,
    // are skipped.
    for (const QString &name : candidates) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString base = dot > 0 ? name.left(dot) : name;
        if (base.size() < 19)
            continue;
        const std::optional<QDateTime> start = ClipModel::parseFolderDate(base);
        if (!start)
            continue;
        // Example: a file that starts 30 seconds before the event time gives an offset of 30.0.
        const double offset = double(start->msecsTo(*eventTime)) / 1000.0;
        if (offset < 0)
            continue;
        choice = {name, offset};
    }
    return choice;
}

std::optional<EventThumbnail> EventThumbnail::generate(const ClipModel &clip, const LogLine &log)
{
    const QString folder = clip.folderURL;
    const std::optional<QStringList> entries = listVisibleEntries(folder);
    if (!entries) {
        log(QStringLiteral("[Thumb] Cannot list folder: ") + paths::standardized(folder));
        return std::nullopt;
    }
    const QStringList candidates = frontCameraCandidates(*entries);
    if (candidates.isEmpty()) {
        log(QStringLiteral("[Thumb] No MP4 files in: ") + paths::lastComponent(paths::standardized(folder)));
        return std::nullopt;
    }

    const std::optional<QDateTime> eventTime =
        clip.eventMetadata ? ClipModel::parseEventTimestamp(clip.eventMetadata->timestamp) : std::nullopt;
    const Choice choice = choose(candidates, eventTime);
    const QString path = QDir(folder).filePath(choice.file);
    double seconds = 0;
    if (choice.offset) {
        seconds = *choice.offset;
    } else {
        const MediaTime duration = MediaProbe::duration(path);
        // A duration that is not numeric falls back to 0, the start of the file.
        seconds = duration.isNumeric() ? duration.seconds() / 2 : 0.0;
    }
    const MediaTime time = MediaTime::fromSeconds(seconds, 600);

    std::optional<FrameGrabber::Frame> frame;
    if (const std::unique_ptr<FrameGrabber> grabber = FrameGrabber::open(path)) {
        // The first attempt allows toleranceSeconds around the requested time; on a miss it
        // retries at zero accepting any frame, and time is reset to 0 to match.
        frame = grabber->copyImage(time, FrameGrabber::withTolerance(maximumSize, toleranceSeconds));
        if (!frame) {
            // Outside the window (an event time past the end of the file, say): whatever frame
            // the file has at its start.
            frame = grabber->copyImage(MediaTime::zero(), FrameGrabber::anyFrame(maximumSize));
            seconds = 0;
        }
    }
    if (!frame) {
        // An empty file is no fault to chase (a recording cut off before its first frame, or a
        // generated library's stand-in): one line says so for all of them, naming none.
        if (QFileInfo(path).size() == 0)
            log(QStringLiteral("[Thumb] No picture: empty video files (0 bytes) have no frame"));
        else
            log(QStringLiteral("[Thumb] No frame could be decoded from: ") + choice.file);
        return std::nullopt;
    }
    return EventThumbnail{std::move(frame->image), seconds, choice.file};
}
