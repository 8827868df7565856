#pragma once

#include "model/MinuteDurations.h"
#include "telemetry/MomentDetector.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QThreadPool;

// The moments of one event folder: its front camera's telemetry and its event.json's save.
// Blocks on file access (the telemetry is decoded); any thread.
namespace eventmoments
{

// The source second that event.json's timestamp ("yyyy-MM-ddTHH:mm:ss", local time) names: the
// front file whose name's stamp is the last at or before it places it, as the telemetry places
// that file's samples. None when it is before the first file or past the last one's minute.
std::optional<double> saveSeconds(const QString &timestamp, const QStringList &frontFiles,
                                  const MinuteDurations &minuteDurations, double firstFileExcess);

// The car's own save that the folder's event.json names, placed among the folder's front files
// (TelemetryLoader::frontFiles) as saveSeconds places it; none without a timestamp or outside
// the files.
std::optional<SaveMark> saveMark(const QString &eventFolder, const QStringList &frontFiles,
                                 const MinuteDurations &minuteDurations);
// Every moment of the folder found with these thresholds.
std::vector<Moment> find(const QString &eventFolder, const MomentThresholds &thresholds = {});
// The same from the folder's telemetry already decoded, its track made from the folder's front
// files placed by `minuteDurations` (the minute lengths the folder's headers give, as its reader
// worked them out): `track` complete gives what find above gives, without listing the folder,
// reading the headers or decoding again what it holds. The files it let go are decoded again,
// several at once on the calling thread and `pool`'s idle ones when a pool is given
// (TelemetryTrack::fileLoader).
std::vector<Moment> find(const QString &eventFolder, const TelemetryTrack &track,
                         const MinuteDurations &minuteDurations, const MomentThresholds &thresholds = {},
                         QThreadPool *pool = nullptr);

} // namespace eventmoments
