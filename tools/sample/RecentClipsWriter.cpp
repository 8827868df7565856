/*
 * Writes a rolling RecentClips folder of loose minute files, one per camera per minute, named from
 * the start time plus one minute per index. It validates the spec, then encodes each camera's
 * pictures once through encodeVideo and shares that encoding across every minute. Each minute is
 * written with writeEncodedVideo, pairing the shared encoding with that minute's telemetry. The
 * front camera's clip packs samplesPerMinute telemetry samples into secondsPerMinute of video,
 * while the other cameras use the plain frame rate. Hour-long drives are claimed from an atomic
 * counter by the workers started through fanout::run, and the first failed write stops the rest
 * and supplies the error.
 */
#include "sample/SampleFootage.h"

#include "platform/FanOut.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace sample
{

namespace
{

// The drive is simulated an hour at a time: a week of real-sized telemetry held at once would
// take gigabytes.
constexpr int kMinutesPerDrive = 60;

// Returns an empty QString so each failure path can return its result directly; the message is
// stored only when the caller passed an error pointer.
QString recentClipsFailure(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return {};
}

} // namespace

QString writeRecentClips(const QString &outDir, const RecentClipsSpec &spec, QString *error)
{
    if (!spec.start.isValid())
        return recentClipsFailure(error, QStringLiteral("The recording needs a valid start time"));
    if (spec.minutes < 1)
        return recentClipsFailure(error, QStringLiteral("The recording needs at least one minute"));
    // The negated comparisons also reject NaN, not only zero and negative values.
    if (!(spec.secondsPerMinute > 0) || !(spec.fps > 0) || spec.samplesPerMinute < 1)
        return recentClipsFailure(error,
                                  QStringLiteral("Minute length, frame rate and samples must be positive"));
    // One telemetry sample per front frame: the default 2160 samples over 4 s give 540 fps, while
    // 2160 samples over 2 s would need 1080 fps and are refused.
    const double frontFps = spec.samplesPerMinute / spec.secondsPerMinute;
    if (frontFps > 1000)
        return recentClipsFailure(error,
                                  QStringLiteral("%1 samples in %2 s need more than 1000 frames per second")
                                      .arg(spec.samplesPerMinute)
                                      .arg(spec.secondsPerMinute));

    const QString folder = QDir(outDir).absoluteFilePath(QStringLiteral("TeslaCam/RecentClips"));
    if (!QDir().mkpath(folder))
        return recentClipsFailure(error, QStringLiteral("Cannot create the folder %1").arg(folder));
    const QDir dir(folder);
    const QStringList cameras = cameraSuffixes();
    auto nameOf = [&](int minute, int camera) {
        const QString stamp =
            spec.start.addSecs(60 * qint64(minute)).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        return dir.filePath(QStringLiteral("%1-%2.mp4").arg(stamp, cameras[camera]));
    };
    // Only the first and last minute of each camera are probed before anything is written.
    for (int c = 0; c < cameras.size(); ++c)
        if (QFileInfo::exists(nameOf(0, c)) || QFileInfo::exists(nameOf(spec.minutes - 1, c)))
            return recentClipsFailure(error, QStringLiteral("%1 holds these minutes already").arg(folder));

    std::vector<std::shared_ptr<const EncodedVideo>> videos;
    for (int c = 0; c < cameras.size(); ++c) {
        const bool front = c == 0;
        FileSpec file;
        file.size = spec.size;
        file.fps = front ? frontFps : spec.fps;
        // Example for the other cameras: round(4 s × 36 fps) = 144 frames, and never fewer than
        // one.
        file.frames =
            front ? spec.samplesPerMinute : std::max(1, int(std::lround(spec.secondsPerMinute * spec.fps)));
        // Mixes the camera index into the seed so the cameras' pictures differ, while the same
        // spec seed reproduces them.
        file.seed = spec.seed * 7919u + uint32_t(c);
        file.label = cameras[c];
        auto video = encodeVideo(file, error);
        if (!video)
            return {};
        videos.push_back(std::move(video));
    }

    // Minutes go to a few threads an hour of drive at a time; the first failure ends the work.
    std::atomic<int> nextHour{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    QString firstError;
    // Rounds up, so 150 minutes make 3 drives and the last one holds 30 minutes.
    const int hours = (spec.minutes + kMinutesPerDrive - 1) / kMinutesPerDrive;
    auto work = [&] {
        for (int hour = nextHour++; hour < hours && !failed; hour = nextHour++) {
            const int first = hour * kMinutesPerDrive;
            const int count = std::min(kMinutesPerDrive, spec.minutes - first);
            // Simulated at the real rate (2160 / 60 = 36 samples per second) with one seed per
            // hour. firstFrame keeps frameSeqNo continuous, so hour 1 starts at 60 × 2160 =
            // 129600.
            const std::vector<TelemetryFrame> drive =
                simulateDrive(count * spec.samplesPerMinute, spec.samplesPerMinute / 60.0,
                              spec.seed + uint32_t(hour), uint64_t(first) * uint64_t(spec.samplesPerMinute));
            // Reused for every minute of this drive and overwritten sample by sample before the
            // front file is written.
            std::vector<std::optional<TelemetryFrame>> telemetry(size_t(spec.samplesPerMinute));
            // Non-front cameras get an empty list, so their files carry no SEI.
            const std::vector<std::optional<TelemetryFrame>> none;
            for (int m = 0; m < count && !failed; ++m) {
                for (int i = 0; i < spec.samplesPerMinute; ++i)
                    telemetry[size_t(i)] = drive[size_t(m) * size_t(spec.samplesPerMinute) + size_t(i)];
                for (int c = 0; c < cameras.size(); ++c) {
                    QString message;
                    if (!writeEncodedVideo(nameOf(first + m, c), *videos[size_t(c)],
                                           c == 0 ? telemetry : none, &message)) {
                        const std::lock_guard lock(errorMutex);
                        // exchange lets only the first failing worker record its message; later
                        // failures just return.
                        if (!failed.exchange(true))
                            firstError = message;
                        return;
                    }
                }
            }
        }
    };
    // The upper bound is at least 1 because minutes ≥ 1, so clamp's bounds stay ordered; 10
    // minutes give one drive, one thread and no helpers requested.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, std::min(8, hours));
    QThreadPool helpers; // kept for the call
    helpers.setMaxThreadCount(std::max(1, threads - 1));
    fanout::run(helpers, threads - 1, work);
    // Read only after fanout::run returns, when no worker is still writing firstError.
    if (failed)
        return recentClipsFailure(error, firstError);
    return folder;
}

} // namespace sample
