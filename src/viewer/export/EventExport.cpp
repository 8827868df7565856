#include "viewer/export/EventExport.h"

#include "model/ExportConfiguration.h"
#include "viewer/export/EventExportInputs.h"

#include "platform/GuardedCall.h"
#include "platform/imaging/ColorCube.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/CameraFileMap.h"
#include "viewer/export/ExportEncodeLoop.h"
#include "viewer/export/ExportMapPhase.h"
#include "viewer/export/ExportProgressText.h"
#include "viewer/export/ExportSliceBuilder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <map>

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

// A stream copy is only clean when every slice starts on a key frame, shows its frames in the
// order they are decoded, and all share the first slice's codec parameters and display turn;
// otherwise the export renders (nothing is drawn on the pictures).
//
// Sources with B-frames are rendered by rule: a slice cut between a B-frame and the later
// picture it refers to would copy a frame that cannot be decoded, and a copy's times must grow
// in decode order, which a cut of reordered frames does not keep.
bool canCopy(const std::vector<ExportSlice> &slices)
{
    std::unique_ptr<MediaReader> first;
    for (const ExportSlice &slice : slices) {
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

EventExport::EventExport(QObject *parent) : QObject(parent), m_back(this) {}

EventExport::~EventExport()
{
    m_cancel = true;
    if (m_thread)
        m_thread->wait();
}

bool EventExport::start(const EventExportInputs &inputs, const ExportConfiguration &config,
                        const QString &outputPath)
{
    if (m_running)
        return false;
    if (m_thread)
        m_thread->wait();
    m_running = true;
    m_cancel = false;
    m_skippedReport.clear();
    m_thread.reset(QThread::create([this, inputs, config, outputPath]() {
        std::optional<ExportError> outcome = work(inputs, config, outputPath);
        m_back.post([this, outcome]() {
            if (m_thread)
                m_thread->wait();
            m_running = false;
            emit finished(outcome);
        });
    }));
    m_thread->start();
    return true;
}

void EventExport::cancel()
{
    m_cancel = true;
}

void EventExport::postProgress(double value)
{
    m_back.post([this, value]() { emit progressChanged(value); });
}

void EventExport::postStatus(const QString &text)
{
    m_back.post([this, text]() { emit statusChanged(text); });
}

std::optional<ExportError> EventExport::work(const EventExportInputs &in, const ExportConfiguration &config,
                                             const QString &outputPath)
{
    const MediaTime rangeStart = config.inPoint.value_or(MediaTime::zero());
    const MediaTime rangeEnd = config.outPoint.value_or(in.timelineDuration);
    bool rendering = config.requiresRendering();

    // What the set-up needs of each file, read once per export: opening a camera file reads
    // its header, and a long edit has many.
    struct Probe {
        QString error; // empty: opened
        MediaTime duration = MediaTime::zero();
        bool hasAudio = false;
    };
    std::map<QString, Probe> probes;
    auto probe = [&probes](const QString &path) -> const Probe & {
        auto found = probes.find(path);
        if (found != probes.end())
            return found->second;
        Probe p;
        auto reader = MediaReader::open(path, MediaReader::Mode::Packets, &p.error);
        if (reader) {
            const MediaTime d = reader->duration();
            p.duration = d.isNumeric() ? d : MediaTime::zero();
            p.hasAudio = reader->hasAudio();
        } else if (p.error.isEmpty()) {
            p.error = QStringLiteral("Could not open the file.");
        }
        return probes.emplace(path, p).first->second;
    };

    // Camera file maps: every camera with at least one file.
    const MinuteDurations minuteDurations = in.cameraSources.minuteDurations();
    ExportSliceBuilder builder;
    for (const auto &[label, minutes] : in.cameraSources.paddedSequences) {
        if (std::none_of(minutes.begin(), minutes.end(), [](const auto &m) { return m.url.has_value(); }))
            continue;
        auto built = CameraFileMap::build(minutes, minuteDurations, [&probe](const QString &path) {
            const Probe &p = probe(path);
            if (!p.error.isEmpty())
                return std::variant<MediaTime, QString>(QFileInfo(path).fileName() + QStringLiteral(": ") +
                                                        p.error);
            return std::variant<MediaTime, QString>(p.duration);
        });
        if (auto *error = std::get_if<QString>(&built))
            return ExportError::exportFailed(*error);
        builder.fileMaps[label] = std::get<CameraFileMap>(built);
    }
    builder.segments = in.segments;
    builder.sourceDuration = in.sourceDuration;
    builder.rangeStart = rangeStart;
    builder.rangeEnd = rangeEnd;
    builder.rendering = rendering;
    builder.tracksOf = [&probe](const QString &path) {
        const Probe &p = probe(path);
        // A file without video (or unreadable) is passed over like one without a video track.
        if (!p.error.isEmpty())
            return std::variant<ExportSliceBuilder::Tracks, QString>(
                ExportSliceBuilder::Tracks{false, false});
        return std::variant<ExportSliceBuilder::Tracks, QString>(
            ExportSliceBuilder::Tracks{true, p.hasAudio});
    };
    auto built = builder.build();
    if (auto *error = std::get_if<ExportError>(&built))
        return *error; // nothing written, an earlier file at the output stays
    std::vector<ExportSlice> slices = std::get<std::vector<ExportSlice>>(built);
    if (!rendering && !canCopy(slices))
        rendering = true;

    // The writer and its tracks, from the first readable slice.
    QString error;
    auto writer = MediaWriter::create(outputPath, &error);
    if (!writer)
        return ExportError::exportFailed(error);
    std::unique_ptr<MediaReader> first;
    for (const ExportSlice &slice : slices)
        if ((first = MediaReader::open(slice.path, MediaReader::Mode::Packets)))
            break;
    if (!first)
        return ExportError::exportFailed(QStringLiteral("No video format description available"));
    if (rendering) {
        // Pictures are turned upright as they are drawn: a quarter-turned source gives a
        // portrait file.
        const QSize size = first->displaySize();
        MediaWriter::VideoEncoding encoding;
        encoding.width = size.width();
        encoding.height = size.height();
        encoding.frameRate = in.cachedFrameRate > 0 ? in.cachedFrameRate : 24;
        if (!writer->addVideoEncoder(encoding))
            return ExportError::exportFailed(writer->errorString());
    } else if (!writer->addVideoCopy(first->videoParameters(), first->videoStream()->time_base,
                                     first->rotationDegrees())) {
        return ExportError::exportFailed(QStringLiteral("No video format description available"));
    }
    for (const ExportSlice &slice : slices) {
        if (!slice.hasAudio || !probe(slice.path).hasAudio)
            continue;
        if (auto reader = MediaReader::open(slice.path, MediaReader::Mode::Packets);
            reader && reader->hasAudio()) {
            writer->addAudioCopy(reader->audioParameters(), reader->audioStream()->time_base);
            break;
        }
    }

    postStatus(QStringLiteral("Preparing overlays…"));
    // Output time zero shows the edit-timeline time of the range start plus the first slice's
    // lead: overlays, plate keyframes and map steps all use this one mapping.
    const double shift = slices.front().lead.seconds() / slices.front().effectiveSpeed();
    const double editZero = rangeStart.seconds() + shift;
    ExportOverlayInputs overlayInputs = ExportOverlayInputs::fromConfiguration(config);
    overlayInputs.rangeStart = MediaTime::fromSeconds(editZero);
    overlayInputs.segments = in.segments;
    overlayInputs.sourceDuration = in.sourceDuration;
    overlayInputs.hasAutopilotTier = in.hasAutopilotTier;
    if (config.burnTelemetryBar || config.burnGMeter || config.burnZBounce || config.burnEnergyBar ||
        config.burnHUD)
        overlayInputs.telemetryEntries = TelemetryEntry::fromSamples(in.telemetry);
    if (config.burnMap) {
        ExportMapPhase phase;
        phase.telemetry = in.telemetry;
        phase.rangeStartSeconds = rangeStart.seconds();
        phase.rangeEndSeconds = rangeEnd.seconds();
        phase.refreshInterval = config.mapRefreshInterval;
        phase.pixelSize = ExportMapPhase::panelPixels(writer->encodedSize().width());
        phase.sourceSecondsAt = [&](double t) {
            return EditSegment::sourceSeconds(editZero + t, in.segments, in.sourceDuration);
        };
        phase.geocoder = m_geocoder;
        phase.status = [this](const QString &s) { postStatus(s); };
        overlayInputs.mapEntries = phase.run();
    }
    if (config.burnTimestamp)
        overlayInputs.eventStart = exportEventStart(in.cameraSources, in.folder);
    overlayInputs.badgeImage = in.badgeImage;

    if (!writer->startWriting()) {
        const QString why =
            writer->errorString().isEmpty() ? QStringLiteral("Unknown error") : writer->errorString();
        return ExportError::exportFailed(QStringLiteral("AVAssetWriter failed to start: ") + why);
    }
    postStatus(ExportProgressText::encodingStarted(config.blurLicensePlates, config.plateTracks));
    if (m_cancel)
        return ExportError::cancelled(); // the writer's destructor removes its temporary file

    std::unique_ptr<ExportOverlayRenderer> overlays;
    if (rendering)
        overlays = std::make_unique<ExportOverlayRenderer>(overlayInputs);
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
    loop.progress = [this](double p) { postProgress(p); };
    loop.status = [this](const QString &s) { postStatus(s); };
    std::optional<ExportError> outcome = loop.run();
    m_skippedReport =
        ExportProgressText::skippedClips(loop.skippedSlices, int(loop.slices.size()), loop.skippedNames);
    if (!outcome)
        postProgress(1.0);
    return outcome;
}
