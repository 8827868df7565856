/*
 * Places the event's save and finds its moments. saveSeconds matches event.json's timestamp to a
 * front file by the stamp in the file's name, then turns it into a source second through
 * TelemetryLoader's file placement. saveMark adds the folder's metadata around that. Each find
 * feeds a MomentDetector the telemetry, read from disk or taken from an existing track, together
 * with that save mark.
 */
#include "telemetry/EventMoments.h"

#include "model/CameraSources.h"
#include "model/EventMetadata.h"
#include "telemetry/TelemetryLoader.h"

#include <QDateTime>
#include <QFileInfo>

namespace
{

std::optional<QDateTime> stampOf(const QString &text, const QString &format)
{
    // Unparsable text gives none, so the loop below skips front files named any other way.
    QDateTime date = QDateTime::fromString(text, format);
    if (!date.isValid())
        return std::nullopt;
    date.setTimeSpec(Qt::UTC); // both sides read alike: only their difference counts
    return date;
}

} // namespace

namespace eventmoments
{

std::optional<double> saveSeconds(const QString &timestamp, const QStringList &frontFiles,
                                  const MinuteDurations &minuteDurations, double firstFileExcess)
{
    // Only the first 19 characters count, so anything after the seconds is ignored.
    const auto saved = stampOf(timestamp.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!saved)
        return std::nullopt;
    std::optional<size_t> holder;
    qint64 offset = 0;
    // The last file in list order whose stamp is at or before the save wins, and offset holds the
    // seconds from its stamp to the save.
    for (size_t i = 0; i < size_t(frontFiles.size()); ++i) {
        const auto stamp = stampOf(QFileInfo(frontFiles[qsizetype(i)]).fileName().left(19),
                                   QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        if (!stamp || *stamp > *saved)
            continue;
        holder = i;
        offset = stamp->secsTo(*saved);
    }
    if (!holder)
        return std::nullopt;
    const QString key = TelemetryLoader::minuteKey(frontFiles[qsizetype(*holder)]);
    const auto duration = minuteDurations.find(key);
    // A minute with no recorded duration counts as 60 s, and the save may lie up to one second
    // past the minute's end. For example, a file stamped 12-00-00 with 59.5 s and a save at
    // 12:00:45 gives an offset of 45, which is within 60.5, so the result is start + 45.
    const double length = duration != minuteDurations.end() ? duration->second.seconds() : 60.0;
    if (double(offset) > length + 1)
        return std::nullopt;
    // The running offset stands in only for minutes without a duration: a whole minute each.
    const double start = TelemetryLoader::fileStartSeconds(*holder, key, 60.0 * double(*holder),
                                                           firstFileExcess, minuteDurations);
    return start + double(offset);
}

std::optional<SaveMark> saveMark(const QString &eventFolder, const QStringList &front,
                                 const MinuteDurations &minuteDurations)
{
    const auto metadata = EventMetadata::load(eventFolder);
    if (!metadata || !metadata->timestamp)
        return std::nullopt;
    const double excess = TelemetryLoader::clipExcessDuration(front, minuteDurations);
    const auto at = saveSeconds(*metadata->timestamp, front, minuteDurations, excess);
    if (!at)
        return std::nullopt;
    // A missing reason becomes empty text, which MomentDetector::saveReasonText shows as Saved.
    return SaveMark{*at, metadata->reason.value_or(QString())};
}

std::vector<Moment> find(const QString &eventFolder, const MomentThresholds &thresholds)
{
    const MinuteDurations durations = CameraSources::resolve(eventFolder).minuteDurations();
    const std::vector<TelemetrySample> samples = TelemetryLoader::loadTelemetry(eventFolder, durations);
    return MomentDetector(thresholds).find(
        samples, saveMark(eventFolder, TelemetryLoader::frontFiles(eventFolder), durations));
}

std::vector<Moment> find(const QString &eventFolder, const TelemetryTrack &track,
                         const MinuteDurations &minuteDurations, const MomentThresholds &thresholds,
                         QThreadPool *pool)
{
    // The front list follows the track's file order, so the index saveSeconds picks is the one it
    // hands to fileStartSeconds for this track.
    QStringList front;
    front.reserve(qsizetype(track.files().size()));
    for (const TelemetryLoader::FilePlacement &p : track.files())
        front.append(p.path);
    return MomentDetector(thresholds).find(track, saveMark(eventFolder, front, minuteDurations),
                                           track.fileLoader(pool));
}

} // namespace eventmoments
