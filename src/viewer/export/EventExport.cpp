#include "viewer/export/EventExport.h"

#include "platform/crypt/CameraFile.h"

#include "model/ExportConfiguration.h"
#include "viewer/export/EventExportInputs.h"

#include "platform/DetachedThread.h"
#include "platform/GuardedCall.h"
#include "platform/MediaProbe.h"
#include "platform/OutputTarget.h"
#include "platform/ThreadStart.h"
#include "platform/imaging/ColorCube.h"
#include "platform/map/MapServices.h"
#include "platform/map/ReverseGeocoder.h"
#include "platform/map/RouteAddressLookup.h"
#include "platform/media/DecodeCheck.h"
#include "platform/media/EncoderMemory.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "telemetry/TelemetryLoader.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/SoundtrackMix.h"
#include "viewer/export/CameraFileMap.h"
#include "viewer/export/ExportAudioTrack.h"
#include "viewer/export/ExportEncodeLoop.h"
#include "viewer/export/ExportMapPhase.h"
#include "viewer/export/ExportPictureFit.h"
#include "viewer/export/ExportProgress.h"
#include "viewer/export/ExportProgressText.h"
#include "viewer/export/ExportSliceBuilder.h"
#include "viewer/export/MosaicLayout.h"
#include "viewer/export/MosaicPlan.h"
#include "viewer/export/MosaicRenderPipeline.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{
bool sameParameters(const AVCodecParameters *a, const AVCodecParameters *b)
{
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 ||
            std::memcmp(a->extradata, b->extradata, size_t(a->extradata_size)) == 0);
}

bool exportCancelled(const std::atomic<bool> &cancel)
{
    return cancel.load(std::memory_order_relaxed);
}

// A stream copy is only clean when every slice starts on a key frame, shows its frames in the
// order they are decoded, and all share the first slice's codec parameters and display turn;
// otherwise the export renders (nothing is drawn on the pictures).
//
// Sources with B-frames are rendered by rule: a slice cut between a B-frame and the later
// picture it refers to would copy a frame that cannot be decoded, and a copy's times must grow
// in decode order, which a cut of reordered frames does not keep.
bool canCopy(const std::vector<ExportSlice> &slices, const std::atomic<bool> &cancel)
{
    std::unique_ptr<MediaReader> first;
    for (const ExportSlice &slice : slices) {
        if (exportCancelled(cancel))
            return false;
        auto reader = MediaReader::open(slice.path, MediaReader::Mode::Packets);
        if (!reader)
            continue; // the encode loop skips and reports it
        if (reader->reordersFrames() || !reader->isKeyFrameAt(slice.readStart()))
            return false;
        if (!first)
            first = std::move(reader);
        else if (!sameParameters(first->videoParameters(), reader->videoParameters()) ||
                 first->rotationDegrees() != reader->rotationDegrees())
            return false;
    }
    return true;
}

// Whether a slice really yields pictures: its file describes them (codec and size) and, read
// the way the export will read it, gives a decoded frame (rendering) or a video packet (copy) in
// the slice's range. A file whose header opens but whose sample description or samples are
// damaged fails here, so it never decides the output's size or format.
bool slicePictures(const ExportSlice &slice, bool rendering, const std::atomic<bool> &cancel)
{
    if (MediaTime::compare(slice.readStart(), slice.localEnd) >= 0)
        return false;
    auto reader = MediaReader::open(
        slice.path, rendering ? MediaReader::Mode::Decode : MediaReader::Mode::Packets, nullptr, 1);
    if (!reader)
        return false;
    reader->limitWork(DecodeCheck::kBudget, &cancel);
    const AVCodecParameters *parameters = reader->videoParameters();
    if (parameters->codec_id == AV_CODEC_ID_NONE || parameters->width <= 0 || parameters->height <= 0)
        return false;
    if (!reader->setTimeRange(slice.readStart(), slice.localEnd))
        return false;
    if (rendering) {
        const AVFrame *frame = reader->nextVideoFrame();
        return frame && frame->width > 0 && frame->height > 0;
    }
    ffmpeg::PacketPtr packet(av_packet_alloc());
    while (packet && reader->readPacket(packet.get()))
        if (packet->stream_index == reader->videoStream()->index)
            return true;
    return false;
}

// What a mosaic's progress names its stretches by.
QString mosaicName(const ExportCameras &cameras)
{
    switch (cameras.mode) {
    case ExportCameraMode::frontFocus:
        return QStringLiteral("Front Focus");
    case ExportCameraMode::chosen:
        return cameras.chosen.join(QStringLiteral(", "));
    case ExportCameraMode::all:
    case ExportCameraMode::edited:
        break;
    }
    return QStringLiteral("All Cameras");
}

// The one clock every tile of a mosaic follows: the event's source timeline as a single "file"
// whose times are source times, so the slice builder cuts the edit into stretches of it by the
// same rules (speeds, cuts, In and Out, the first slice's lead) as a camera's.
CameraFileMap sourceClock(const std::map<QString, CameraFileMap> &maps, const MediaTime &sourceDuration)
{
    MediaTime end = sourceDuration.isNumeric() ? sourceDuration : MediaTime::zero();
    for (const auto &[label, map] : maps)
        for (const CameraFileMap::Entry &entry : map.entries)
            end = MediaTime::maximum(end, entry.globalStart + entry.duration);
    CameraFileMap clock;
    CameraFileMap::Entry whole;
    whole.path = QStringLiteral("source timeline");
    whole.duration = end;
    clock.entries.push_back(whole);
    return clock;
}
} // namespace

std::optional<double> exportEventStart(const CameraSources &sources, const QString &folder)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})"));
    const QString format = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
    auto parse = [&](const QString &text) -> std::optional<double> {
        QDateTime at = QDateTime::fromString(text, format);
        if (!at.isValid())
            return std::nullopt;
        return at.toMSecsSinceEpoch() / 1000.0;
    };
    QStringList names;
    for (const auto &[label, files] : sources.sequences)
        if (!files.isEmpty())
            names << QFileInfo(files.first()).fileName();
    std::sort(names.begin(), names.end());
    if (!names.isEmpty()) {
        const auto match = pattern.match(QFileInfo(names.first()).completeBaseName());
        if (match.hasMatch())
            if (auto t = parse(match.captured(1)))
                return t;
    }
    const QString name = QFileInfo(folder).fileName();
    if (auto t = parse(name))
        return t;
    const auto match = pattern.match(name);
    if (match.hasMatch())
        return parse(match.captured(1));
    return std::nullopt;
}

// The worker's side of one export. The worker thread holds it (the export object shares it
// only to cancel), so closing the export never waits for the worker and the worker never
// touches the export object: progress, status and the outcome go back through the route.
struct EventExport::Job {
    std::atomic<bool> m_cancel{false};
    ReverseGeocoder *m_geocoder = nullptr;
    QString m_report; // the worker's alone; handed back with the outcome
    std::function<void(double)> m_progress;
    std::function<void(QString)> m_status;

    ExportProgress::Meter m_meter; // the worker's: the phases' reports made one bar

    void report(ExportProgress::Phase phase, double done)
    {
        if (const std::optional<double> value = m_meter.report(phase, done))
            m_progress(*value);
    }
    void postStatus(const QString &text) { m_status(text); }
    std::optional<ExportError> work(const EventExportInputs &inputs, const ExportConfiguration &config,
                                    const QString &outputPath);
};
std::pair<MediaTime, MediaTime> exportRange(const std::optional<MediaTime> &inPoint,
                                            const std::optional<MediaTime> &outPoint,
                                            const MediaTime &timelineDuration)
{
    const MediaTime start = inPoint && inPoint->isNumeric() ? *inPoint : MediaTime::zero();
    const MediaTime end = outPoint && outPoint->isNumeric() ? *outPoint : timelineDuration;
    if (!timelineDuration.isNumeric() || !(timelineDuration > MediaTime::zero()))
        return {start, end};
    auto onTimeline = [&](const MediaTime &t) {
        return MediaTime::minimum(MediaTime::maximum(t, MediaTime::zero()), timelineDuration);
    };
    return {onTimeline(start), onTimeline(end)};
}

ExportTelemetry exportTelemetry(const EventExportInputs &inputs, double from, double to)
{
    TelemetryTrack track = inputs.telemetry;
    if (inputs.telemetryStillArriving && track.fileCount() == 0) {
        // The viewer had not placed its files yet.
        track = TelemetryTrack(TelemetryLoader::placeFiles(TelemetryLoader::frontFiles(inputs.folder),
                                                           inputs.cameraSources.minuteDurations()));
    }
    ExportTelemetry out;
    out.anyAutopilot = track.anyAutopilot();
    if (track.fileCount() == 0)
        return out;
    const auto fileAt = [&track](double seconds) {
        size_t file = 0;
        while (file + 1 < track.fileCount() && track.fileStart(file + 1) <= seconds)
            ++file;
        return file;
    };
    const size_t first = fileAt(from - 1);
    const size_t last = fileAt(to + 1);
    const TelemetryTrack::PartLoader load = track.fileLoader();
    // A telemetry still arriving is read whole for its Autopilot, the range's samples kept.
    const bool everyFile = inputs.telemetryStillArriving;
    const auto lookAt = [&out](const TelemetrySample &s) {
        out.anyAutopilot = out.anyAutopilot ||
                           (s.autopilotState && *s.autopilotState != TelemetrySample::AutopilotState::none);
    };
    if (everyFile && first > 0)
        track.forEachSample(load, lookAt, 0, first - 1, everyFile);
    track.forEachSample(
        load,
        [&](const TelemetrySample &s) {
            lookAt(s);
            out.samples.push_back(s);
        },
        first, last, everyFile);
    if (everyFile && last + 1 < track.fileCount())
        track.forEachSample(load, lookAt, last + 1, track.fileCount() - 1, everyFile);
    return out;
}

std::pair<double, double> exportSourceSpan(const std::vector<EditSegment> &segments,
                                           const MediaTime &sourceDuration, double editFrom, double editTo)
{
    // Within a segment the mapping is linear: its ends bound what it shows.
    const auto at = [&](double t) { return EditSegment::sourceSeconds(t, segments, sourceDuration); };
    double lo = std::min(at(editFrom), at(editTo));
    double hi = std::max(at(editFrom), at(editTo));
    double a = 0;
    for (const EditSegment &segment : segments) {
        const double length = segment.timelineLength(sourceDuration);
        const double b = a + length;
        if (b > editFrom && a < editTo) {
            for (const double t : {std::max(a, editFrom), std::min(b, editTo) - std::min(1e-6, length / 2)}) {
                lo = std::min(lo, at(t));
                hi = std::max(hi, at(t));
            }
        }
        a = b;
    }
    return {lo, hi};
}

EventExport::EventExport(QObject *parent) : QObject(parent), m_back(this) {}

EventExport::~EventExport()
{
    if (m_job)
        m_job->m_cancel = true;
}

bool EventExport::start(const EventExportInputs &inputs, const ExportConfiguration &config,
                        const QString &outputPath)
{
    if (m_running)
        return false;
    m_running = true;
    m_report.clear();
    auto job = std::make_shared<Job>();
    job->m_geocoder = m_geocoder;
    const guarded::Route back = m_back;
    job->m_progress = [back, this](double value) {
        back.post([this, value]() { emit progressChanged(value); });
    };
    job->m_status = [back, this](const QString &text) {
        back.post([this, text]() { emit statusChanged(text); });
    };
    m_job = job;
    const bool started = detachedthread::start(
        [job, back, this, inputs, config, outputPath]() {
            std::optional<ExportError> outcome;
            try {
                outcome = job->work(inputs, config, outputPath);
            } catch (const std::system_error &refused) {
                // A stage's thread the system would not start: everything the export had made
                // (its threads, the writer and its partial file) is gone by now.
                outcome = ExportError::exportFailed(threadstart::refusalText(refused));
            }
            back.post([this, outcome, report = job->m_report]() {
                m_job.reset();
                m_running = false;
                m_report = report;
                emit finished(outcome);
            });
        },
        QStringLiteral("Event export"));
    if (!started)
        back.post([this]() {
            m_job.reset();
            m_running = false;
            emit finished(ExportError::exportFailed(threadstart::refusalText(
                std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)))));
        });
    return true;
}

void EventExport::cancel()
{
    if (m_job)
        m_job->m_cancel = true;
}

std::optional<ExportError> EventExport::Job::work(const EventExportInputs &in,
                                                  const ExportConfiguration &config,
                                                  const QString &outputPath)
{
    // Only a file or a new name is written: a folder, a device, a pipe or a socket is refused
    // before any camera file is read.
    if (const std::optional<QString> refusal = outputtarget::refusal(outputPath))
        return ExportError::exportFailed(*refusal);
    const auto [rangeStart, rangeEnd] = exportRange(config.inPoint, config.outPoint, in.timelineDuration);
    bool rendering = config.requiresRendering();
    auto stopped = [this]() { return exportCancelled(m_cancel); };

    // What the set-up needs of each file, read once per export: opening a camera file reads
    // its header, and a long edit has many.
    struct Probe {
        QString error; // empty: opened
        bool hasAudio = false;
        std::vector<MediaTime> frames; // the samples the file's index lists
        int reorderDepth = 0;
        QSize displaySize; // upright
    };
    std::map<QString, Probe> probes;
    auto probe = [&probes](const QString &path) -> const Probe & {
        auto found = probes.find(path);
        if (found != probes.end())
            return found->second;
        Probe p;
        auto reader = MediaReader::open(path, MediaReader::Mode::Packets, &p.error);
        if (reader) {
            p.hasAudio = reader->hasAudio();
            p.frames = reader->indexedFrameTimes();
            p.reorderDepth = reader->reorderDepth();
            p.displaySize = reader->displaySize();
        } else if (p.error.isEmpty()) {
            p.error = QStringLiteral("Could not open the file.");
        }
        return probes.emplace(path, p).first->second;
    };

    using Phase = ExportProgress::Phase;
    report(Phase::preparing, 0);
    // Minute lengths, with the files whose own length they had to set aside.
    const CameraSources::MinuteLengths minuteLengths = in.cameraSources.minuteLengths(&m_cancel);
    if (stopped())
        return ExportError::cancelled();
    report(Phase::preparing, 0.3);
    std::set<QString> shortFiles;
    for (const CameraSources::OddLength &odd : minuteLengths.oddFiles)
        if (odd.shorterThanMinute)
            shortFiles.insert(odd.path);

    // Camera file maps: every camera with at least one file. A file that cannot be read or
    // measured, or describes no pictures, stands as a missing minute of its camera.
    std::vector<double> cameraRates; // every camera file's own rate, for an export the viewer gave none
    auto lengthOf = [&](const QString &path) -> std::variant<MediaTime, QString> {
        if (stopped())
            return QStringLiteral("Cancelled.");
        const MediaInfo info = MediaProbe::probe(path, MediaProbe::Kind::Video);
        if (!info.opened || !probe(path).error.isEmpty())
            return QStringLiteral("The file cannot be opened.");
        cameraRates.push_back(info.nominalFrameRate);
        if (!info.hasVideo || info.naturalSize.isEmpty() || info.codec == QLatin1String("none"))
            return QStringLiteral("The file describes no pictures.");
        const std::optional<MediaTime> length = CameraSources::fileLength(info);
        if (!length || !(*length > MediaTime::zero()))
            return QStringLiteral("The file's length cannot be read.");
        return *length;
    };
    ExportSliceBuilder builder;
    for (const auto &[label, minutes] : in.cameraSources.paddedSequences) {
        if (stopped())
            return ExportError::cancelled();
        if (std::none_of(minutes.begin(), minutes.end(), [](const auto &m) { return m.url.has_value(); }))
            continue;
        builder.fileMaps[label] =
            CameraFileMap::build(minutes, minuteLengths.durations, lengthOf, shortFiles);
    }
    if (stopped())
        return ExportError::cancelled();
    report(Phase::preparing, 0.6);
    // The event's rate: the viewer's once its cameras are probed, else the rate the cameras'
    // files agree on (an export can start before the viewer knows it).
    const double eventRate =
        plausibleFrameRate(in.cachedFrameRate) ? double(in.cachedFrameRate) : agreedFrameRate(cameraRates);
    // A mosaic: the cameras with files, their tiles, and the edit laid on the source clock.
    const bool mosaic = config.cameras.isMosaic();
    std::optional<MosaicRenderPipeline::Settings> mosaicSettings;
    QStringList mosaicCameras;
    std::map<QString, QSize> mosaicSizes;
    std::map<QString, CameraFileMap> cameraMaps;
    if (mosaic) {
        const QSize size = config.cameras.size;
        if (!mosaiclayout::isValidSize(size))
            return ExportError::exportFailed(
                QStringLiteral("A mosaic cannot be %1×%2 pixels.").arg(size.width()).arg(size.height()));
        QStringList eventCameras;
        for (const auto &[label, map] : builder.fileMaps)
            eventCameras << label;
        const QStringList cameras = mosaiclayout::tiledCameras(config.cameras, eventCameras);
        if (cameras.isEmpty())
            return ExportError::exportFailed(QStringLiteral("No video segments to export."));
        std::map<QString, QSize> sizes;
        for (const QString &camera : cameras) {
            const auto map = builder.fileMaps.find(camera);
            if (map == builder.fileMaps.end())
                continue;
            for (const CameraFileMap::Entry &entry : map->second.entries)
                if (entry.path && !entry.isPlaceholder) {
                    sizes[camera] = MediaProbe::probe(*entry.path, MediaProbe::Kind::Video).naturalSize;
                    break;
                }
        }
        // Tiles of "No Footage" only would be a file without a picture of the event.
        if (sizes.empty())
            return ExportError::exportFailed(QStringLiteral("No video segments to export."));
        // The tiles take their places once the overlays are known (MosaicPlan).
        MosaicRenderPipeline::Settings settings;
        settings.cameraNames = config.cameras.cameraNames;
        mosaicSettings = std::move(settings);
        mosaicCameras = cameras;
        mosaicSizes = std::move(sizes);
        const QString clock = mosaicName(config.cameras);
        cameraMaps = std::move(builder.fileMaps);
        builder.fileMaps = {{clock, sourceClock(cameraMaps, in.sourceDuration)}};
        builder.segments = in.segments;
        for (EditSegment &segment : builder.segments)
            segment.cameraLabel = clock;
    } else {
        builder.segments = in.segments;
    }
    // Camera files the car encrypted whose keys are not here: the export names them and does not
    // start, rather than leave their pictures out.
    {
        std::set<QString> usedCameras(mosaicCameras.begin(), mosaicCameras.end());
        for (const EditSegment &segment : in.segments)
            usedCameras.insert(segment.cameraLabel);
        QStringList locked;
        for (const auto &[label, minutes] : in.cameraSources.paddedSequences) {
            if (!usedCameras.count(label))
                continue;
            for (const auto &minute : minutes)
                if (minute.url && CameraFile::isLockedReason(probe(*minute.url).error))
                    locked << QFileInfo(*minute.url).fileName();
        }
        if (!locked.isEmpty())
            return ExportError::exportFailed(CameraFile::lockedFilesText(locked));
    }
    builder.sourceDuration = in.sourceDuration;
    builder.rangeStart = rangeStart;
    builder.rangeEnd = rangeEnd;
    builder.rendering = rendering;
    builder.tracksOf = [&probe, mosaic](const QString &path) {
        if (mosaic) // the source clock: pictures from the tiles' own files, sound only from the soundtrack
            return std::variant<ExportSliceBuilder::Tracks, QString>(ExportSliceBuilder::Tracks{true, false});
        const Probe &p = probe(path);
        // The file maps already hold an unreadable file as a missing minute.
        if (!p.error.isEmpty())
            return std::variant<ExportSliceBuilder::Tracks, QString>(
                ExportSliceBuilder::Tracks{false, false});
        return std::variant<ExportSliceBuilder::Tracks, QString>(
            ExportSliceBuilder::Tracks{true, p.hasAudio});
    };
    QStringList unreadable;
    auto built = builder.build(&unreadable);
    QStringList unreadableNames;
    for (const QString &path : unreadable)
        unreadableNames << QFileInfo(path).fileName();
    if (auto *error = std::get_if<ExportError>(&built)) {
        // Nothing readable in the range: name the files rather than claim there was no edit.
        if (!unreadableNames.isEmpty())
            return ExportError::exportFailed(ExportProgressText::skippedClips(
                int(unreadableNames.size()), int(unreadableNames.size()), unreadableNames));
        return *error; // nothing written, an earlier file at the output stays
    }
    std::vector<ExportSlice> slices = std::get<std::vector<ExportSlice>>(built);
    if (!rendering && !canCopy(slices, m_cancel))
        rendering = true;
    if (stopped())
        return ExportError::cancelled();
    // The frames each slice should give, from the length of its stretch of the minute at the
    // event's rate, checked against its file's index, so frames that cannot be read (or that a
    // damaged file's index lost) are counted rather than silently missing.
    for (ExportSlice &slice : slices) {
        if (mosaic)
            break; // the clock's stretches are no file; each tile reads its own
        const Probe &p = probe(slice.path);
        if (!p.error.isEmpty())
            continue;
        int indexed = -1;
        if (!p.frames.empty()) {
            const MediaTime from = slice.readStart() - MediaTime(1, 1000); // the reader's slack
            const auto lo = std::lower_bound(p.frames.begin(), p.frames.end(), from,
                                             [](const MediaTime &a, const MediaTime &b) { return a < b; });
            const auto hi = std::lower_bound(p.frames.begin(), p.frames.end(), slice.localEnd,
                                             [](const MediaTime &a, const MediaTime &b) { return a < b; });
            // Reordered streams list decode times: either end may be off by the reorder depth.
            indexed = std::max(0, int(hi - lo) - 2 * p.reorderDepth);
        }
        slice.expectedFrames = expectedSliceFrames(indexed, (slice.localEnd - slice.readStart()).seconds(),
                                                   eventRate, 2 * p.reorderDepth);
    }

    // The writer and its tracks, from the first slice that really has pictures.
    QString error;
    auto writer = MediaWriter::create(outputPath, &error);
    if (!writer)
        return ExportError::exportFailed(error);
    std::unique_ptr<MediaReader> first;
    for (const ExportSlice &slice : slices) {
        if (mosaic)
            break;
        if (stopped())
            return ExportError::cancelled();
        if (slicePictures(slice, rendering, m_cancel) &&
            (first = MediaReader::open(slice.path, MediaReader::Mode::Packets)))
            break;
    }
    if (mosaic) {
        MediaWriter::VideoEncoding encoding;
        encoding.width = config.cameras.size.width();
        encoding.height = config.cameras.size.height();
        encoding.frameRate = plausibleFrameRate(eventRate) ? eventRate : 30;
        mosaicSettings->frameRate = encoding.frameRate;
        // Above 1920 × 1080 each of x264's frame threads holds pictures of tens of megabytes: as
        // many as fit. Not in small pages, also when a reel exported earlier turned them on: at
        // this size they spare a few megabytes a thread and cost x264 a tenth more time (its
        // searches over 4K pictures then miss the TLB).
        encoding.threads =
            MosaicRenderPipeline::encoderThreads(config.cameras.size, QThread::idealThreadCount());
        // Where the frame threads are x264's own, so are its lookahead threads.
        encoding.lookaheadThreads =
            encoding.threads > 0 ? EncoderMemory::lookaheadThreadsFor(
                                       config.cameras.size, QThread::idealThreadCount(), encoding.threads)
                                 : 0;
        if (encoding.threads > 0)
            EncoderMemory::usePicturesInLargePages();
        if (!writer->addVideoEncoder(encoding))
            return ExportError::exportFailed(writer->errorString());
    } else if (!first) {
        QStringList names = unreadableNames;
        for (const ExportSlice &slice : slices)
            if (!names.contains(QFileInfo(slice.path).fileName()))
                names << QFileInfo(slice.path).fileName();
        return ExportError::exportFailed(
            ExportProgressText::skippedClips(int(names.size()), int(names.size()), names));
    }
    if (mosaic) {
        // Set up above, at the chosen size.
    } else if (rendering) {
        // Pictures are turned upright as they are drawn: a quarter-turned source gives a
        // portrait file. Cameras of different sizes take the largest one's (ExportPictureFit).
        std::vector<QSize> pictures{first->displaySize()};
        for (const ExportSlice &slice : slices)
            pictures.push_back(probe(slice.path).displaySize);
        const QSize size = ExportPictureFit::outputSize(pictures);
        MediaWriter::VideoEncoding encoding;
        encoding.width = size.width();
        encoding.height = size.height();
        // The event's rate, unless damaged files gave it an absurd one: then the rate of the
        // slice whose pictures set up the writer.
        encoding.frameRate = plausibleFrameRate(eventRate)            ? eventRate
                             : plausibleFrameRate(first->frameRate()) ? first->frameRate()
                                                                      : 24;
        if (!writer->addVideoEncoder(encoding))
            return ExportError::exportFailed(writer->errorString());
    } else if (!writer->addVideoCopy(first->videoParameters(), first->videoStream()->time_base,
                                     first->rotationDegrees())) {
        return ExportError::exportFailed(QStringLiteral("No video format description available"));
    }
    // The user's soundtrack, when the export carries it, is the file's audio: the cameras' own
    // sound is mixed into it rather than copied.
    std::unique_ptr<ExportAudioTrack> soundtrack;
    if (config.audioMix && SoundtrackMix::hasSound(*config.audioMix)) {
        ExportSoundtrack::Settings sound;
        const double timeline = in.timelineDuration.isNumeric() ? in.timelineDuration.seconds() : 0.0;
        sound.lanes = config.audioMix->applied(timeline);
        sound.musicLeadIn = in.musicLeadIn.value_or(-1.0);
        sound.folder = in.folder;
        sound.timelineSeconds = timeline;
        sound.slices = slices;
        sound.cancel = &m_cancel;
        soundtrack = ExportAudioTrack::create(std::move(sound), &error);
        if (!soundtrack ||
            !writer->addAudioCopy(soundtrack->parameters(), AVRational{1, ExportAudioTrack::timeBaseDen()}))
            return ExportError::exportFailed(QStringLiteral("Could not make the soundtrack: ") + error);
    }
    for (const ExportSlice &slice : slices) {
        if (soundtrack || mosaic)
            break;
        if (!slice.hasAudio || !probe(slice.path).hasAudio)
            continue;
        if (auto reader = MediaReader::open(slice.path, MediaReader::Mode::Packets);
            reader && reader->hasAudio()) {
            writer->addAudioCopy(reader->audioParameters(), reader->audioStream()->time_base);
            break;
        }
    }

    // The program's address service unless the owner gave a geocoder of its own; it outlives
    // the overlays that wait for its answers.
    std::shared_ptr<ReverseGeocoder> geocoder;
    if (config.burnMap)
        geocoder = m_geocoder ? std::shared_ptr<ReverseGeocoder>(std::shared_ptr<void>(), m_geocoder)
                              : std::shared_ptr<ReverseGeocoder>(MapServices::shared().geocoder());
    // Read whole only when something drawn comes from it: a copy or a plain render needs none.
    const bool drawsFromTelemetry = config.burnMap || config.burnTelemetryBar || config.burnGMeter ||
                                    config.burnZBounce || config.burnEnergyBar || config.burnHUD;
    // Output time zero shows the edit-timeline time of the range start plus the first slice's
    // lead: overlays, plate keyframes and map steps all use this one mapping.
    const double shift = slices.front().lead.seconds() / slices.front().effectiveSpeed();
    const double editZero = rangeStart.seconds() + shift;
    ExportTelemetry drawn;
    if (drawsFromTelemetry) {
        const auto [from, to] = exportSourceSpan(in.segments, in.sourceDuration, editZero,
                                                 editZero + ExportEncodeLoop::outputSeconds(slices));
        drawn = exportTelemetry(in, from, to);
    }
    const std::vector<TelemetrySample> &telemetry = drawn.samples;
    ExportMapPhase phase;
    phase.rangeStartSeconds = rangeStart.seconds();
    phase.rangeEndSeconds = rangeEnd.seconds();
    phase.refreshInterval = config.mapRefreshInterval;
    const bool mapped =
        config.burnMap && std::any_of(telemetry.begin(), telemetry.end(), &ExportMapPhase::hasUsablePosition);
    m_meter.setPlan(ExportProgress::Plan{mapped ? phase.stepCount() : 0,
                                         ExportEncodeLoop::outputSeconds(slices), rendering,
                                         soundtrack != nullptr});
    report(Phase::preparing, 1);

    postStatus(QStringLiteral("Preparing overlays…"));
    ExportOverlayInputs overlayInputs = ExportOverlayInputs::fromConfiguration(config);
    overlayInputs.rangeStart = MediaTime::fromSeconds(editZero);
    overlayInputs.segments = in.segments;
    overlayInputs.sourceDuration = in.sourceDuration;
    // The viewer may not have seen the Autopilot of a telemetry still arriving.
    overlayInputs.hasAutopilotTier = in.hasAutopilotTier || (in.telemetryStillArriving && drawn.anyAutopilot);
    if (config.burnTelemetryBar || config.burnGMeter || config.burnZBounce || config.burnEnergyBar ||
        config.burnHUD)
        overlayInputs.telemetryEntries = TelemetryEntry::fromSamples(telemetry);
    if (config.burnMap) {
        phase.telemetry = telemetry;
        phase.progress = [this](int done, int total) {
            report(Phase::maps, double(done) / std::max(total, 1));
        };
        phase.pixelSize = ExportMapPhase::panelPixels(writer->encodedSize().width());
        phase.sourceSecondsAt = [&](double t) {
            return EditSegment::sourceSeconds(editZero + t, in.segments, in.sourceDuration);
        };
        phase.tiles = MapServices::shared().tiles();
        phase.cancel = &m_cancel;
        phase.status = [this](const QString &s) { postStatus(s); };
        // The addresses are looked up beside the snapshots and the encoding, in step order; a
        // frame waits only for the address it shows, and all such waits stay within a twentieth
        // of the export's time (past that a frame shows the last address found), so the
        // service's one-request-a-second pace cannot stretch a long export.
        std::shared_ptr<RouteAddressLookup> addresses;
        if (geocoder) {
            RouteAddressLookup::Options lookup;
            lookup.routes = {phase.stepPositions()};
            lookup.geocoder = geocoder;
            lookup.timeoutMs = phase.geocoderTimeoutMs;
            lookup.cancel = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &m_cancel);
            lookup.waitShare = RouteAddressLookup::kExportWaitShare;
            if (!lookup.routes.front().empty())
                addresses = std::make_shared<RouteAddressLookup>(std::move(lookup));
        }
        overlayInputs.mapEntries = phase.run();
        overlayInputs.mapAddresses = addresses;
        // The first frame's address before the encoding starts.
        if (addresses && !overlayInputs.mapEntries.empty())
            addresses->addressAt(0, 0);
    }
    if (stopped())
        return ExportError::cancelled();
    if (config.burnTimestamp)
        overlayInputs.eventStart = exportEventStart(in.cameraSources, in.folder);
    overlayInputs.badgeImage = in.badgeImage;

    if (!writer->startWriting()) {
        const QString why =
            writer->errorString().isEmpty() ? QStringLiteral("Unknown error") : writer->errorString();
        return ExportError::exportFailed(QStringLiteral("AVAssetWriter failed to start: ") + why);
    }
    postStatus(ExportProgressText::encodingStarted(config.blurLicensePlates, config.plateTracks));
    if (stopped())
        return ExportError::cancelled(); // the writer's destructor removes its temporary file

    std::unique_ptr<ExportOverlayRenderer> overlays;
    if (rendering)
        overlays = std::make_unique<ExportOverlayRenderer>(overlayInputs);
    if (mosaicSettings) {
        // The tiles above a band of the overlays' own, each overlay in its place there.
        const MosaicPlan plan = MosaicPlan::make(config.cameras.mode, mosaicCameras, config.cameras.size,
                                                 mosaicSizes, MosaicPlan::Switches::of(overlayInputs));
        for (const mosaiclayout::Tile &tile : plan.tiles) {
            MosaicRenderPipeline::Tile t;
            t.cameraLabel = tile.cameraLabel;
            t.cell = tile.cell;
            if (const auto map = cameraMaps.find(tile.cameraLabel); map != cameraMaps.end())
                t.files = map->second;
            if (const auto found = mosaicSizes.find(tile.cameraLabel); found != mosaicSizes.end())
                t.size = found->second;
            mosaicSettings->tiles.push_back(std::move(t));
        }
        mosaicSettings->overlayPieces = plan.pieces;
    }
    ExportEncodeLoop loop;
    loop.slices = std::move(slices);
    loop.writer = writer.get();
    loop.rendering = rendering;
    if (config.activeLUT)
        loop.lut = ColorCube::fromCubeData(config.activeLUT->dimension, config.activeLUT->cubeData);
    loop.blurLicensePlates = config.blurLicensePlates;
    loop.plateTracks = config.plateTracks;
    loop.videoSize = in.cachedVideoSize;
    loop.editTimeOfOutputZero = editZero;
    loop.overlays = overlays.get();
    loop.cancel = &m_cancel;
    loop.soundtrack = soundtrack.get();
    loop.unreadableBefore = unreadableNames;
    loop.mosaic = std::move(mosaicSettings);
    loop.progress = [this](Phase p, double done) { report(p, done); };
    loop.status = [this](const QString &s) { postStatus(s); };
    std::optional<ExportError> outcome = loop.run();
    if (!outcome) {
        QStringList report;
        report << ExportProgressText::skippedClips(loop.skippedSlices, loop.clipCount(), loop.skippedNames);
        for (const CameraSources::OddLength &odd : minuteLengths.oddFiles)
            report << ExportProgressText::oddLength(odd);
        report << ExportProgressText::missingFrames(loop.missingFrames, loop.expectedFrames);
        if (const auto &tiles = loop.mosaicOutcome) {
            QStringList names;
            for (const QString &path : tiles->unreadable)
                names << QFileInfo(path).fileName();
            report << ExportProgressText::unreadableCameraFiles(int(names.size()), tiles->cameraFiles, names);
            report << ExportProgressText::missingCameraPictures(tiles->missingPictures,
                                                                tiles->expectedPictures);
        }
        if (soundtrack)
            report << ExportAudioTrack::unreadableReport(soundtrack->unreadable());
        report << ExportProgressText::undecodable(loop.undecodableFrames, loop.checkedFrames,
                                                  loop.undecodableNames);
        report.removeAll(QString());
        m_report = report.join(QLatin1Char('\n'));
        this->report(Phase::finishing, 1);
    }
    return outcome;
}
