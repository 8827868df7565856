#include "telemetry/TelemetryLoader.h"

#include "model/CameraSources.h"
#include "model/PlainStringOrder.h"
#include "platform/MediaProbe.h"
#include "platform/crypt/CameraFile.h"
#include "telemetry/TelemetryLoaderWalk.h"

#include <QDir>
#include <QFileInfo>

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
    const double excess = clipExcessDuration(files, minuteDurations);
    double runningOffset = -excess;

    std::vector<TelemetrySample> result;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        const MediaInfo info = MediaProbe::probe(path);
        const double rate = frameRate(info.hasVideo, info.nominalFrameRate);
        const double start =
            fileStartSeconds(size_t(i), minuteKey(path), runningOffset, excess, minuteDurations);

        std::vector<SeiPayload> payloads;
        // The plain bytes, whether the car wrote the file plain or encrypted (and its key is held).
        const CameraFile file = CameraFile::open(path);
        if (file.readable()) {
            // A file cut short during the walk gives no samples at all: what was read before the
            // cut may belong to a file that is being replaced.
            payloads = readSeiPayloads(*file.bytes()).value_or(std::vector<SeiPayload>());
        }
        const int64_t base = baseFrame(payloads);
        std::optional<DecodedFrame> previous;
        for (const SeiPayload &payload : payloads) {
            auto frame = decodeFrame(payload, base, start, rate);
            if (!frame)
                continue;
            result.push_back(sampleWithoutId(*frame, previous ? &*previous : nullptr));
            previous = frame;
        }
        // A file that cannot be read still takes its duration, so later files keep their place.
        const MediaTime length = CameraSources::fileLength(info).value_or(MediaTime::invalid());
        runningOffset = start + fileAdvanceSeconds(length.seconds(), payloads.size(), rate);
    }
    // Identifiers are drawn once per returned sample: the smoothing makes new samples anyway.
    if (result.size() > kSmoothingThreshold) {
        smoothSpeeds(result);
    } else {
        for (TelemetrySample &sample : result)
            sample.id = QUuid::createUuid();
    }
    return result;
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
    // that other systems leave beside the real ones.
    QStringList files;
    const QDir dir(eventFolder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (isHiddenName(name) || !name.contains(QLatin1String("front")))
            continue;
        if (QFileInfo(name).suffix().toLower() != QLatin1String("mp4"))
            continue;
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
    const int64_t steps = std::max<int64_t>(0, payload.frameIndex - baseFrame);
    return DecodedFrame{*decoded, startSeconds + double(steps) / frameRate};
}

TelemetrySample TelemetryLoader::makeSample(const DecodedFrame &frame, const DecodedFrame *previous)
{
    TelemetrySample s = sampleWithoutId(frame, previous);
    s.id = QUuid::createUuid();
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
    return TelemetrySample{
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
    };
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
        const double count = double(last - first + 1);
        double sum = 0;
        for (size_t k = first; k <= last; ++k)
            sum += speeds[k];
        double mean = sum / count;
        if (!std::isfinite(mean)) {
            // Finite speeds near the top of the double range overflow a plain sum.
            mean = 0;
            for (size_t k = first; k <= last; ++k)
                mean += speeds[k] / count;
        }
        samples[i].speedKMH = std::isfinite(mean) ? mean : 0.0;
        samples[i].id = QUuid::createUuid();
    }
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

double TelemetryLoader::fileAdvanceSeconds(double durationSeconds, size_t payloadCount, double frameRate)
{
    if (std::isfinite(durationSeconds) && durationSeconds > 0)
        return durationSeconds;
    return double(payloadCount) / frameRate;
}
