#include "telemetry/TelemetryLoader.h"

#include "model/CameraSources.h"
#include "model/PlainStringOrder.h"
#include "platform/MediaProbe.h"
#include "platform/crypt/CameraFile.h"
#include "telemetry/TelemetryLoaderWalk.h"
#include "telemetry/TelemetryRecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

// The samples: an event's front files in order, each file's messages placed in source time and
// turned into samples. The box walk is in TelemetryLoaderBoxes.cpp, the SEI payloads in
// TelemetryLoaderSei.cpp.

namespace
{

using telemetryloader::finiteOrZero;
using telemetryloader::floatRangeOrZero;

bool isHiddenName(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

// A position the GPS-speed estimate can use: a real latitude and longitude, not the zero that
// stands for "no fix".
bool isUsablePosition(double latitude, double longitude)
{
    return latitude != 0 && longitude != 0 && std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
}

// A value a car can report for its field, or 0 (absent), as a value that is not finite reads.
double withinCarRange(double value, double lowest, double highest)
{
    return std::isfinite(value) && value >= lowest && value <= highest ? value : 0.0;
}

// The message with every field that no car can report read as absent. A position needs both
// halves: a planted latitude takes its longitude with it, so no point is drawn on the equator.
TelemetryLoader::DecodedSeiMetadata carReportable(TelemetryLoader::DecodedSeiMetadata d)
{
    using TL = TelemetryLoader;
    d.vehicleSpeedMPS =
        float(withinCarRange(d.vehicleSpeedMPS, -TL::kMaxSpeedMetresPerSecond, TL::kMaxSpeedMetresPerSecond));
    d.acceleratorPedalPosition =
        float(withinCarRange(d.acceleratorPedalPosition, 0, TL::kMaxAcceleratorPercent));
    d.steeringWheelAngle =
        float(withinCarRange(d.steeringWheelAngle, -TL::kMaxSteeringDegrees, TL::kMaxSteeringDegrees));
    if (withinCarRange(d.latitude, -90, 90) != d.latitude ||
        withinCarRange(d.longitude, -180, 180) != d.longitude) {
        d.latitude = 0;
        d.longitude = 0;
    }
    d.headingDeg = withinCarRange(d.headingDeg, -TL::kMaxHeadingDegrees, TL::kMaxHeadingDegrees);
    for (double *axis : {&d.linearAccelX, &d.linearAccelY, &d.linearAccelZ})
        *axis = withinCarRange(*axis, -TL::kMaxAccelerationMetresPerSecond2,
                               TL::kMaxAccelerationMetresPerSecond2);
    return d;
}

// A minute's share of source time: a duration that is unknown or not positive takes none.
double usableSeconds(const MediaTime &time)
{
    const double seconds = time.seconds();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

} // namespace

std::vector<TelemetrySample> TelemetryLoader::loadTelemetry(const QString &eventFolder,
                                                            const MinuteDurations &minuteDurations)
{
    const QStringList files = frontFiles(eventFolder);
    if (files.isEmpty())
        return {};
    const std::vector<FilePlacement> placements = placeFiles(files, minuteDurations);
    std::vector<TelemetrySample> result;
    double runningOffset = placements.front().startSeconds;
    for (const FilePlacement &place : placements) {
        const double start = place.placedByMinute ? place.startSeconds : runningOffset;
        FileSamples file = fileSamples(place.path, start, place.frameRate);
        // Files of an event hold about as many samples each: room for all of them at once, as
        // address space that costs nothing until it is written, instead of copies as it grows.
        if (result.empty() && !file.samples.empty())
            result.reserve(file.samples.size() * placements.size() * 5 / 4);
        result.insert(result.end(), file.samples.begin(), file.samples.end());
        // A file that cannot be read still takes its duration, so later files keep their place.
        runningOffset = start + fileAdvanceSeconds(place.lengthSeconds, file.payloadCount, place.frameRate);
    }
    // The smoothing makes new samples with identifiers of their own.
    smoothSpeeds(result);
    return result;
}

std::vector<TelemetryLoader::FilePlacement> TelemetryLoader::placeFiles(const QStringList &files,
                                                                        const MinuteDurations &minuteDurations)
{
    std::vector<FilePlacement> placements;
    placements.reserve(size_t(files.size()));
    for (const QString &path : files) {
        FilePlacement place;
        place.path = path;
        const MediaInfo info = MediaProbe::probe(place.path);
        place.frameRate = frameRate(info.hasVideo, info.nominalFrameRate);
        const MediaTime length = CameraSources::fileLength(info).value_or(MediaTime::invalid());
        place.lengthSeconds = length.isNumeric() ? length.seconds() : std::numeric_limits<double>::quiet_NaN();
        placements.push_back(std::move(place));
    }
    return placeAgain(std::move(placements), minuteDurations);
}

std::vector<TelemetryLoader::FilePlacement> TelemetryLoader::placeAgain(std::vector<FilePlacement> placements,
                                                                        const MinuteDurations &minuteDurations)
{
    if (placements.empty())
        return placements;
    // The first file's excess over its minute, as clipExcessDuration reads it from the header.
    double excess = 0;
    if (const auto entry = minuteDurations.find(minuteKey(placements.front().path));
        entry != minuteDurations.end()) {
        const double difference = placements.front().lengthSeconds - entry->second.seconds();
        excess = std::isfinite(difference) && difference >= 0 ? difference : 0.0;
    }
    const std::map<QString, double> starts = minuteStartSeconds(minuteDurations);
    double runningOffset = -excess;
    for (size_t i = 0; i < placements.size(); ++i) {
        FilePlacement &place = placements[i];
        const auto minute = starts.find(minuteKey(place.path));
        place.placedByMinute = minute != starts.end();
        place.startSeconds = !place.placedByMinute ? runningOffset : i == 0 ? minute->second - excess : minute->second;
        runningOffset = place.startSeconds + fileAdvanceSeconds(place.lengthSeconds, 0, place.frameRate);
    }
    return placements;
}

TelemetryLoader::FileSamples TelemetryLoader::fileSamples(const QString &path, double startSeconds,
                                                          double frameRate)
{
    FileSamples out;
    std::vector<DecodedPayload> payloads;
    // The plain bytes, whether the car wrote the file plain or encrypted (and its key is held).
    const CameraFile file = CameraFile::open(path);
    if (file.readable()) {
        // A file cut short during the walk gives no samples at all: what was read before the
        // cut may belong to a file that is being replaced.
        payloads = readDecodedPayloads(*file.bytes()).value_or(std::vector<DecodedPayload>());
    }
    out.payloadCount = payloads.size();
    int64_t base = 0;
    if (payloads.size() >= 2) {
        const int64_t first = payloads[0].frameIndex;
        const int64_t second = payloads[1].frameIndex;
        base = first >= 1 && second - first == first ? first : 0;
    }
    out.samples.reserve(payloads.size());
    std::optional<DecodedFrame> previous;
    for (const DecodedPayload &payload : payloads) {
        if (!payload.decoded)
            continue;
        const DecodedFrame frame = placeFrame(*payload.decoded, payload.frameIndex, base, startSeconds, frameRate);
        out.samples.push_back(sampleWithoutId(frame, previous ? &*previous : nullptr));
        previous = frame;
    }
    drawIds(out.samples);
    return out;
}

void TelemetryLoader::drawIds(std::span<TelemetrySample> samples)
{
    if (samples.empty())
        return;
    const uint64_t series = QRandomGenerator::system()->generate64();
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].id = TelemetryRecord::identifier(series, i);
}

double TelemetryLoader::clipExcessDuration(const QStringList &files, const MinuteDurations &minuteDurations)
{
    if (files.isEmpty() || minuteDurations.empty())
        return 0;
    const auto entry = minuteDurations.find(minuteKey(files.first()));
    if (entry == minuteDurations.end())
        return 0;
    // The same file length the source time line uses (a damaged header does not count).
    const std::optional<MediaTime> length =
        CameraSources::fileLength(MediaProbe::probe(files.first(), MediaProbe::Kind::Video));
    if (!length)
        return 0;
    const double difference = length->seconds() - entry->second.seconds();
    return std::isfinite(difference) && difference >= 0 ? difference : 0.0;
}

QStringList TelemetryLoader::frontFiles(const QString &eventFolder)
{
    if (eventFolder.isEmpty())
        return {};
    // Regular files (and links to them) only; hidden names are companions such as "._" files
    // that other systems leave beside the real ones. The folder is read one entry at a time and
    // only the names holding "front" are looked at further: a week of minutes is 60,000 files of
    // six cameras, whose listing as a whole would take tens of megabytes for a moment.
    const QDir dir(eventFolder);
    QStringList files;
    QDirIterator entries(eventFolder, {QStringLiteral("*front*")},
                         QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        if (!isHiddenName(name) && QFileInfo(name).suffix().toLower() == QLatin1String("mp4"))
            files.append(name);
    }
    // Bare names here, so the plain order of names is the file-name order of every other list.
    files = sortedPlain(files);
    for (QString &name : files)
        name = dir.filePath(name);
    return files;
}

QString TelemetryLoader::minuteKey(const QString &filePath)
{
    QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name.size() >= 16 ? name.left(16) : QString();
}

double TelemetryLoader::frameRate(bool hasVideo, double nominalFrameRate)
{
    if (!hasVideo || !std::isfinite(nominalFrameRate) || nominalFrameRate <= 0)
        return kFallbackFrameRate;
    return nominalFrameRate;
}

int64_t TelemetryLoader::baseFrame(const std::vector<SeiPayload> &payloads)
{
    if (payloads.size() < 2)
        return 0;
    const int64_t first = payloads[0].frameIndex;
    const int64_t second = payloads[1].frameIndex;
    return first >= 1 && second - first == first ? first : 0;
}

std::optional<TelemetryLoader::DecodedFrame> TelemetryLoader::decodeFrame(const SeiPayload &payload,
                                                                          int64_t baseFrame,
                                                                          double startSeconds,
                                                                          double frameRate)
{
    const auto decoded = decodeSeiMetadata(payload.payload);
    if (!decoded)
        return std::nullopt;
    return placeFrame(*decoded, payload.frameIndex, baseFrame, startSeconds, frameRate);
}

TelemetryLoader::DecodedFrame TelemetryLoader::placeFrame(const DecodedSeiMetadata &decoded, int64_t frameIndex,
                                                          int64_t baseFrame, double startSeconds,
                                                          double frameRate)
{
    const int64_t steps = std::max<int64_t>(0, frameIndex - baseFrame);
    return DecodedFrame{decoded, startSeconds + double(steps) / frameRate};
}

TelemetrySample TelemetryLoader::makeSample(const DecodedFrame &frame, const DecodedFrame *previous)
{
    TelemetrySample s = sampleWithoutId(frame, previous);
    drawIds({&s, 1});
    return s;
}

TelemetrySample TelemetryLoader::sampleWithoutId(const DecodedFrame &frame, const DecodedFrame *previous)
{
    const DecodedSeiMetadata d = carReportable(frame.decoded);
    double speed = 0;
    if (d.vehicleSpeedMPS > 0) {
        speed = double(finiteOrZero(d.vehicleSpeedMPS)) * 3.6;
    } else if (previous && isUsablePosition(d.latitude, d.longitude)) {
        // No speed sent: estimate it from the GPS step since the previous sample of this file.
        const DecodedSeiMetadata p = carReportable(previous->decoded);
        const double dt = frame.seconds - previous->seconds;
        if (isUsablePosition(p.latitude, p.longitude) && dt > 0)
            speed =
                withinCarRange(haversineMeters(p.latitude, p.longitude, d.latitude, d.longitude) / dt * 3.6,
                               0, kMaxSpeedMetresPerSecond * 3.6);
    }
    return TelemetryRecord::onGrid(TelemetrySample{
        .id = QUuid(),
        .time = MediaTime::fromSeconds(frame.seconds, 600),
        .speedKMH = speed,
        .latitude = finiteOrZero(d.latitude),
        .longitude = finiteOrZero(d.longitude),
        .steeringAngle = finiteOrZero(d.steeringWheelAngle),
        .acceleratorPosition = finiteOrZero(d.acceleratorPedalPosition),
        .brakeApplied = d.brakeApplied,
        .blinkerLeft = d.blinkerOnLeft,
        .blinkerRight = d.blinkerOnRight,
        .heading = finiteOrZero(d.headingDeg),
        .gearState = TelemetrySample::gearStateFromRaw(d.gearState),
        .autopilotState = TelemetrySample::autopilotStateFromRaw(d.autopilotState),
        .accelX = float(floatRangeOrZero(finiteOrZero(d.linearAccelX))),
        .accelY = float(floatRangeOrZero(finiteOrZero(d.linearAccelY))),
        .accelZ = float(floatRangeOrZero(finiteOrZero(d.linearAccelZ))),
    });
}

double TelemetryLoader::haversineMeters(double latitude1, double longitude1, double latitude2,
                                        double longitude2)
{
    constexpr double toRadians = M_PI / 180.0;
    const double phi1 = latitude1 * toRadians;
    const double phi2 = latitude2 * toRadians;
    const double dPhi = (latitude2 - latitude1) * toRadians;
    const double dLambda = (longitude2 - longitude1) * toRadians;
    const double sinPhi = std::sin(dPhi / 2);
    const double sinLambda = std::sin(dLambda / 2);
    // Rounding can push a just past 1 for antipodal points; the square roots need it in [0, 1].
    const double a =
        std::clamp(sinPhi * sinPhi + std::cos(phi1) * std::cos(phi2) * sinLambda * sinLambda, 0.0, 1.0);
    return 12'742'000.0 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

void TelemetryLoader::smoothSpeeds(std::vector<TelemetrySample> &samples)
{
    const size_t count = samples.size();
    if (count <= kSmoothingThreshold)
        return;
    // Every mean is taken over the speeds before smoothing.
    std::vector<double> speeds(count);
    for (size_t i = 0; i < count; ++i)
        speeds[i] = samples[i].speedKMH;
    for (size_t i = 0; i < count; ++i) {
        const size_t first = i >= kSmoothingHalfWindow ? i - kSmoothingHalfWindow : 0;
        const size_t last = std::min(count - 1, i + kSmoothingHalfWindow);
        samples[i].speedKMH = windowMean(speeds.data() + first, last - first + 1);
    }
    drawIds(samples);
}

double TelemetryLoader::windowMean(const double *speeds, size_t count)
{
    double sum = 0;
    for (size_t k = 0; k < count; ++k)
        sum += speeds[k];
    double mean = sum / double(count);
    if (!std::isfinite(mean)) {
        // Finite speeds near the top of the double range overflow a plain sum.
        mean = 0;
        for (size_t k = 0; k < count; ++k)
            mean += speeds[k] / double(count);
    }
    return std::isfinite(mean) ? mean : 0.0;
}

double TelemetryLoader::fileStartSeconds(size_t fileIndex, const QString &minuteKey, double runningOffset,
                                         double firstFileExcess, const MinuteDurations &minuteDurations)
{
    const auto entry = minuteDurations.find(minuteKey);
    if (entry == minuteDurations.end())
        return runningOffset;
    // The composition gives every earlier minute its duration, so a minute without a front
    // file leaves a gap here instead of pulling every later file forward.
    double start = 0;
    for (auto it = minuteDurations.begin(); it != entry; ++it)
        start += usableSeconds(it->second);
    return fileIndex == 0 ? start - firstFileExcess : start;
}

std::map<QString, double> TelemetryLoader::minuteStartSeconds(const MinuteDurations &minuteDurations)
{
    std::map<QString, double> starts;
    double start = 0;
    for (const auto &[key, duration] : minuteDurations) {
        starts.emplace_hint(starts.end(), key, start);
        start += usableSeconds(duration);
    }
    return starts;
}

double TelemetryLoader::fileAdvanceSeconds(double durationSeconds, size_t payloadCount, double frameRate)
{
    if (std::isfinite(durationSeconds) && durationSeconds > 0)
        return durationSeconds;
    return double(payloadCount) / frameRate;
}
