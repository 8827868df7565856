/*
 * Writes synthetic camera events to disk. writeLibrary spreads numbered events over three category
 * folders and calls writeEvent for each. writeEvent checks the spec, creates a folder named after
 * the start time that must not exist yet, simulates one drive for the whole event, turns every
 * minute and camera into a file job, writes the jobs in parallel through writeAll, then adds extra
 * files and an optional event.json. Any failure after the folder is made removes it; errors travel
 * back through the optional QString pointer, and an empty return means failure.
 */
#include "sample/SampleFootage.h"

#include "platform/FanOut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace sample
{

namespace
{

const QString kFolderFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");

// Returns an empty string so path-returning callers can fail in one statement; the empty path is
// what their callers test for.
QString failWith(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return {};
}

int framesFor(double seconds, double fps)
{
    // Rounds to the nearest frame and never gives fewer than one: 60 s at 30 fps is 1800 frames,
    // while 0.01 s at 30 fps rounds to 0 and becomes 1.
    return std::max(1, int(std::lround(seconds * fps)));
}

QString decimal(double value)
{
    // Coordinates go into the JSON as fixed six-decimal strings, not as numbers.
    return QString::number(value, 'f', 6);
}

bool writeEventJson(const QString &path, const EventSpec &spec, double latitude, double longitude,
                    QString *error)
{
    // ordered_json keeps keys in insertion order, so the dump lists them as they are set below.
    nlohmann::ordered_json doc;
    QDateTime stamp = spec.start;
    if (spec.drive == DriveKind::moments) {
        // The save moment in the minute file that holds it, as the car names the time it saved.
        const int minute = std::clamp(int(kPlantedSaveSeconds / spec.secondsPerMinute), 0, spec.minutes - 1);
        const double within = kPlantedSaveSeconds - minute * spec.secondsPerMinute;
        stamp = spec.start.addSecs(60 * qint64(minute) + qint64(std::lround(within)));
    }
    doc["timestamp"] = stamp.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    doc["city"] = spec.city.toStdString();
    doc["street"] = spec.street.toStdString();
    doc["est_lat"] = decimal(latitude).toStdString();
    doc["est_lon"] = decimal(longitude).toStdString();
    doc["reason"] = spec.reason.toStdString();
    doc["camera"] = "0";
    const std::string text = doc.dump(2);

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial event.json.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool isSafeRelativeName(const QString &name)
{
    // Rejects absolute paths, NUL characters and any segment that is empty, "." or "..", so
    // "a//b", "x/" and "clips/../y" all fail while "clips/y" passes.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QChar(0)))
        return false;
    const QStringList parts = QDir::fromNativeSeparators(name).split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString &p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

// Encodes the files on a few threads (each encoder runs single-threaded for small sizes, and
// an event is many small files). Reports the first failure in job order.
bool writeAll(const std::vector<std::pair<QString, FileSpec>> &jobs, QString *error)
{
    // Each job writes only its own slot; ok holds char rather than bool because std::vector<bool>
    // packs bits, and concurrent writes to neighbouring elements would race.
    std::vector<QString> errors(jobs.size());
    std::vector<char> ok(jobs.size(), 0);
    // The files are written on this thread and a few of a pool kept for the call.
    QThreadPool helpers;
    helpers.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
    fanout::each(int(jobs.size()), helpers, [&](int i) {
        ok[size_t(i)] =
            writeCameraFile(jobs[size_t(i)].first, jobs[size_t(i)].second, &errors[size_t(i)]) ? 1 : 0;
    });
    // The scan runs after every job has finished, so the error reported is the lowest-index
    // failure, not the first one in time.
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!ok[i]) {
            if (error)
                *error = errors[i];
            return false;
        }
    }
    return true;
}

} // namespace

QStringList cameraSuffixes()
{
    // The order matters: a camera's index here is the camera code put into frame-numbered files,
    // and a name not listed gives -1.
    return {QStringLiteral("front"),          QStringLiteral("back"),        QStringLiteral("left_repeater"),
            QStringLiteral("right_repeater"), QStringLiteral("left_pillar"), QStringLiteral("right_pillar")};
}

QString writeEvent(const QString &parentFolder, const EventSpec &spec, QString *error)
{
    if (!spec.start.isValid())
        return failWith(error, QStringLiteral("The event needs a valid start time"));
    if (spec.minutes < 1)
        return failWith(error, QStringLiteral("The event needs at least one minute"));
    if (!(spec.secondsPerMinute > 0) || !(spec.fps > 0))
        return failWith(error, QStringLiteral("Minute length and frame rate must be positive"));
    // isSafeRelativeName alone would allow "a/b"; a camera name must be a single segment because
    // it becomes part of a file name.
    for (const QString &camera : spec.cameras)
        if (camera.isEmpty() || camera.contains(QLatin1Char('/')) || !isSafeRelativeName(camera))
            return failWith(error, QStringLiteral("Camera name %1 is not a plain name").arg(camera));
    for (const QString &name : spec.extraFiles)
        if (!isSafeRelativeName(name))
            return failWith(error, QStringLiteral("Extra file name %1 leaves the event folder").arg(name));

    QDir parent(parentFolder);
    if (!QDir().mkpath(parent.absolutePath()))
        return failWith(error, QStringLiteral("Cannot create the folder %1").arg(parentFolder));
    const QString eventPath = parent.absoluteFilePath(spec.start.toString(kFolderFormat));
    // mkpath also succeeds on an existing folder, so this check is what keeps removeAndFail to
    // deleting only a folder this call made.
    if (QFileInfo::exists(eventPath))
        return failWith(error, QStringLiteral("The event folder %1 exists already").arg(eventPath));
    if (!QDir().mkpath(eventPath))
        return failWith(error, QStringLiteral("Cannot create the folder %1").arg(eventPath));
    const QDir eventDir(eventPath);
    // The folder did not exist before this call, so a failed write takes it away again rather
    // than leaving half an event behind.
    auto removeAndFail = [&](const QString &message = QString()) {
        QDir(eventPath).removeRecursively();
        // Called without a message when the failing callee has already set *error, which must then
        // stay as it is.
        if (!message.isEmpty())
            failWith(error, message);
        return QString();
    };

    std::map<std::pair<QString, int>, double> extra;
    for (const auto &[key, seconds] : spec.extraSeconds)
        extra[key] += seconds;
    auto framesOf = [&](const QString &camera, int minute) {
        const auto it = extra.find({camera, minute});
        return framesFor(spec.secondsPerMinute + (it == extra.end() ? 0.0 : it->second), spec.fps);
    };

    // One drive over the whole event, cut into the front camera's minutes, so telemetry runs on
    // across file boundaries as in the cars' files.
    std::vector<int> frontFrames;
    int totalFront = 0;
    // The front camera's frame counts fix the drive's length; its files later take consecutive
    // slices of that drive, so the sum must cover them exactly.
    for (int m = 0; m < spec.minutes; ++m) {
        frontFrames.push_back(framesOf(QStringLiteral("front"), m));
        totalFront += frontFrames.back();
    }
    const std::vector<TelemetryFrame> drive = spec.drive == DriveKind::ordinary
                                                  ? simulateDrive(totalFront, spec.fps, spec.seed)
                                                  : simulateScriptedDrive(spec.drive, totalFront, spec.fps);

    std::vector<std::pair<QString, FileSpec>> jobs;
    for (int m = 0; m < spec.minutes; ++m) {
        const QString stamp = spec.start.addSecs(60 * qint64(m)).toString(kFolderFormat);
        for (int c = 0; c < spec.cameras.size(); ++c) {
            const QString &camera = spec.cameras[c];
            if (spec.missing.count({camera, m}))
                continue;
            FileSpec file;
            const auto ownSize = spec.sizeOf.find(camera);
            file.size = ownSize != spec.sizeOf.end() ? ownSize->second : spec.size;
            file.fps = spec.fps;
            file.frames = framesOf(camera, m);
            // Each file gets its own seed from the event seed, minute and camera index, wrapping
            // modulo 2^32.
            file.seed = spec.seed * 7919u + uint32_t(m) * 31u + uint32_t(c);
            file.label = camera;
            file.bitRate = spec.bitRate;
            if (spec.frameNumbers) {
                // Source frame numbers: later minutes are cut at their end, the first at its
                // front, so its extra frames come before frame 0.
                const int perMinute = framesFor(spec.secondsPerMinute, spec.fps);
                file.frameNumbers = true;
                // At 30 fps with 60 s minutes (1800 frames) and 2 extra seconds on minute 0, that
                // file has 1860 frames numbered from -60; minute 2 starts at 3600.
                file.firstFrameNumber = int64_t(m) * perMinute - (m == 0 ? file.frames - perMinute : 0);
                file.cameraCode = int(cameraSuffixes().indexOf(camera));
            }
            if (spec.telemetry && camera == QLatin1String("front")) {
                // The offset is the sum of the earlier front minutes, so minute m picks up the
                // drive where minute m-1 ended.
                int offset = 0;
                for (int k = 0; k < m; ++k)
                    offset += frontFrames[size_t(k)];
                for (int i = 0; i < file.frames; ++i)
                    file.telemetry.emplace_back(drive[size_t(offset + i)]);
            }
            jobs.emplace_back(eventDir.filePath(QStringLiteral("%1-%2.mp4").arg(stamp, camera)),
                              std::move(file));
        }
    }
    if (!writeAll(jobs, error))
        return removeAndFail();
    // Extra files copy the first camera file written; only when there is no job (no cameras, or
    // all missing) is a fresh file encoded for the first extra name.
    QString firstWritten = jobs.empty() ? QString() : jobs.front().first;

    for (const QString &name : spec.extraFiles) {
        const QString target = eventDir.filePath(name);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return removeAndFail(QStringLiteral("Cannot create the folder for %1").arg(target));
        // QFile::copy does not overwrite an existing target, so it is removed first.
        QFile::remove(target);
        if (firstWritten.isEmpty()) {
            FileSpec file;
            file.size = spec.size;
            file.fps = spec.fps;
            file.frames = framesFor(spec.secondsPerMinute, spec.fps);
            file.seed = spec.seed;
            file.label = QFileInfo(name).completeBaseName();
            if (!writeCameraFile(target, file, error))
                return removeAndFail();
            firstWritten = target;
        } else if (!QFile::copy(firstWritten, target)) {
            return removeAndFail(QStringLiteral("Cannot copy %1 to %2").arg(firstWritten, target));
        }
    }

    // A one-frame simulation with the same inputs supplies the position without keeping a second
    // full drive.
    if (spec.eventJson) {
        // The car estimates the event's place; the drive's first position stands in for it.
        const TelemetryFrame origin = spec.drive == DriveKind::ordinary
                                          ? simulateDrive(1, spec.fps, spec.seed).front()
                                          : simulateScriptedDrive(spec.drive, 1, spec.fps).front();
        if (!writeEventJson(eventDir.filePath(QStringLiteral("event.json")), spec, origin.latitude,
                            origin.longitude, error))
            return removeAndFail();
    }
    return eventPath;
}

QStringList writeLibrary(const QString &outDir, const LibrarySpec &spec, QString *error)
{
    if (spec.events < 1) {
        failWith(error, QStringLiteral("The library needs at least one event"));
        return {};
    }

    // Event i goes to category i % 3, so the categories take turns in this order.
    static const QStringList kCategories = {QStringLiteral("SavedClips"), QStringLiteral("SentryClips"),
                                            QStringLiteral("RecentClips")};
    static const QStringList kSavedReasons = {QStringLiteral("user_interaction_dashcam_panel_save"),
                                              QStringLiteral("user_interaction_honk"),
                                              QStringLiteral("user_interaction_dashcam_icon_tapped")};
    static const QStringList kSentryReasons = {QStringLiteral("sentry_aware_object_detection"),
                                               QStringLiteral("sentry_aware_accel"),
                                               QStringLiteral("sentry_aware_close_object")};
    static const QStringList kCities = {QStringLiteral("Springfield"), QStringLiteral("Riverside"),
                                        QStringLiteral("Fairview")};
    static const QStringList kStreets = {QStringLiteral("Main St"), QStringLiteral("Oak Ave"),
                                         QStringLiteral("Elm St")};

    const QDir root(QDir(outDir).absoluteFilePath(QStringLiteral("TeslaCam")));
    const QDateTime base(QDate(2024, 5, 1), QTime(12, 30, 45));
    QStringList written;
    for (int i = 0; i < spec.events; ++i) {
        const int category = i % 3;
        EventSpec event;
        // Hours apart plus a varying offset: distinct, unordered-looking names, no overlap.
        event.start = base.addSecs(qint64(i) * (3 * 3600 + 17 * 60 + 13));
        event.minutes = spec.minutes;
        event.secondsPerMinute = spec.secondsPerMinute;
        event.size = spec.size;
        event.sizeOf = spec.sizeOf;
        event.fps = spec.fps;
        event.seed = spec.seed + uint32_t(i);
        event.frameNumbers = spec.frameNumbers;
        event.bitRate = spec.bitRate;
        event.drive = spec.drive;
        event.eventJson = spec.drive != DriveKind::calm;
        // City cycles with i % 3 like the category, while street and reason advance with i / 3, so
        // each category sees every street and reason in turn.
        event.city = kCities[i % kCities.size()];
        event.street = kStreets[(i / 3) % kStreets.size()];
        if (category == 0)
            event.reason = kSavedReasons[(i / 3) % kSavedReasons.size()];
        else if (category == 1)
            event.reason = kSentryReasons[(i / 3) % kSentryReasons.size()];
        else
            event.reason = QStringLiteral("user_interaction_dashcam_multifunction_selected");
        const QString path = writeEvent(root.filePath(kCategories[category]), event, error);
        // Stops at the first failed event and returns nothing; events written before it stay on
        // disk, since writeEvent removes only its own folder.
        if (path.isEmpty())
            return {};
        written.append(path);
    }
    return written;
}

} // namespace sample
