#include "viewer/export/ExportSoundtrack.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFileDecoder.h"
#include "viewer/SoundtrackMix.h"
#include "viewer/WaveformExtractor.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kGainStep = 32; // frames between two exact gains; linear in between
} // namespace

struct ExportSoundtrack::Source {
    enum Kind { music, voice, sfx, camera } kind = voice;
    QString path;
    // Where it plays: lanes on the timeline, camera sound on the output.
    double start = 0, end = kInf;
    double fileStart = 0;  // file seconds at `start`
    double fileEnd = kInf; // file seconds where its sound stops
    double pace = 1;       // file seconds per second of its clock
    AudioSegment segment;  // voice-over and sound-effect clips
    double laneVolume = 1;
    SoundtrackMix::SegmentEnvelope envelope;
    std::unique_ptr<AudioFileDecoder> decoder;
    bool opened = false, failed = false, done = false;
    double length = 0;
    double nextFile = -1; // file seconds the decoder delivers next; < 0: not positioned
};

ExportSoundtrack::ExportSoundtrack(Settings settings) : m_settings(std::move(settings))
{
    const AudioMixSettings &a = m_settings.lanes;
    const double timeline = m_settings.timelineSeconds;
    if (!a.musicURL.isEmpty() && a.musicURL.isLocalFile()) {
        auto music = std::make_unique<Source>();
        music->kind = Source::music;
        music->path = a.musicURL.toLocalFile();
        // The lead-in is what the viewer's waveform finds: the same extraction of the same file,
        // of the head it looks at only (a long song is not decoded whole for its first seconds).
        m_leadIn = m_settings.musicLeadIn;
        if (m_leadIn < 0) {
            int64_t packets = 0;
            m_leadIn =
                WaveformExtractor::leadingSilenceOf(music->path, m_settings.cancel, &packets).value_or(0.0);
            m_packetsDecoded += packets;
        }
        if (ensureOpen(*music)) {
            const SoundtrackMix::Lanes lanes{a, m_leadIn};
            const auto span = SoundtrackMix::musicSpan(lanes, timeline, music->length);
            music->start = span.timelineStart;
            music->fileStart = span.fileStart;
            music->fileEnd = span.fileEnd;
            music->end = span.timelineStart + (span.fileEnd - span.fileStart);
            music->done = !span.plays;
        }
        m_sources.push_back(std::move(music));
    }
    for (bool sfx : {false, true})
        for (const AudioSegment &seg : sfx ? a.sfxSegments : a.voiceSegments) {
            auto s = std::make_unique<Source>();
            s->kind = sfx ? Source::sfx : Source::voice;
            s->path = SoundtrackMix::segmentPath(m_settings.folder, seg.relativePath);
            const auto span = SoundtrackMix::segmentSpan(seg);
            s->start = span.timelineStart;
            s->end = span.timelineEnd;
            s->fileStart = span.fileStart;
            s->fileEnd = span.fileStart + (span.timelineEnd - span.timelineStart);
            // The fade-out's end needs the file's length: the envelope is made when it opens.
            s->segment = seg;
            s->laneVolume = sfx ? a.sfxVolume : a.voiceVolume;
            m_sources.push_back(std::move(s));
        }
    // The cameras' own sound, one source per slice that has some.
    if (m_settings.cameraSound)
        for (const ExportSlice &slice : m_settings.slices) {
            const double speed = slice.effectiveSpeed();
            if (!slice.hasAudio || speed < AudioEngine::kMinRate || speed > AudioEngine::kMaxRate)
                continue;
            auto s = std::make_unique<Source>();
            s->kind = Source::camera;
            s->path = slice.path;
            s->start = slice.globalStart.seconds();
            s->fileStart = slice.readStart().seconds();
            s->fileEnd = slice.localEnd.seconds();
            s->pace = speed;
            s->end = s->start + std::max(s->fileEnd - s->fileStart, 0.0) / speed;
            m_sources.push_back(std::move(s));
        }
    for (const ExportSlice &slice : m_settings.slices)
        m_pieceStarts.push_back(int64_t(std::ceil(slice.globalStart.seconds() * kRate - 1e-6)));
}

ExportSoundtrack::~ExportSoundtrack() = default;

void ExportSoundtrack::release(Source &s)
{
    if (s.decoder)
        m_packetsDecoded += s.decoder->packetsDecoded();
    s.decoder.reset();
}

int64_t ExportSoundtrack::packetsDecoded() const
{
    int64_t total = m_packetsDecoded;
    for (const auto &s : m_sources)
        if (s->decoder)
            total += s->decoder->packetsDecoded();
    return total;
}

double ExportSoundtrack::timelineAt(const std::vector<ExportSlice> &slices, double outputSeconds)
{
    if (slices.empty())
        return outputSeconds;
    auto it = std::upper_bound(slices.begin(), slices.end(), outputSeconds,
                               [](double o, const ExportSlice &s) { return o < s.globalStart.seconds(); });
    const ExportSlice &slice = it == slices.begin() ? slices.front() : *(it - 1);
    return slice.timelineStart + (outputSeconds - slice.globalStart.seconds());
}

bool ExportSoundtrack::ensureOpen(Source &s)
{
    if (s.opened)
        return !s.failed;
    s.opened = true;
    const int rate = s.kind == Source::camera ? std::max(1, int(std::lround(kRate / s.pace))) : kRate;
    // A camera minute cut off (the car lost power) still sounds for what it holds, as its
    // pictures show what they hold; a lane file cut short is left out, as every reader of it
    // refuses it.
    s.decoder = AudioFileDecoder::open(s.path, rate, nullptr,
                                       s.kind == Source::camera ? AudioFileDecoder::Length::asItIs
                                                                : AudioFileDecoder::Length::whole);
    if (!s.decoder) {
        s.failed = true;
        if (s.kind != Source::camera) {
            const QString name = QFileInfo(s.path).fileName();
            if (!m_unreadable.contains(name))
                m_unreadable << name;
        }
        return false;
    }
    s.length = s.decoder->duration();
    if (s.kind == Source::voice || s.kind == Source::sfx) {
        // The viewer's envelope, now that the file's length is known.
        s.envelope = SoundtrackMix::segmentEnvelope(s.segment, s.laneVolume, false, s.length);
    }
    return true;
}

double ExportSoundtrack::gainAt(const Source &s, double t) const
{
    switch (s.kind) {
    case Source::music: {
        const SoundtrackMix::Lanes lanes{m_settings.lanes, m_leadIn};
        return SoundtrackMix::musicGain(lanes, t, m_settings.timelineSeconds, s.length);
    }
    case Source::voice:
    case Source::sfx:
        return s.envelope.gainAt(t - s.start);
    case Source::camera:
        return 1.0;
    }
    return 0.0;
}

void ExportSoundtrack::render(float *out, int frames)
{
    std::fill(out, out + size_t(std::max(frames, 0)) * 2, 0.0f);
    int done = 0;
    while (done < frames) {
        const int64_t from = m_position + done;
        // The piece (slice) this frame lies in runs up to the next slice's first frame.
        const auto next = std::upper_bound(m_pieceStarts.begin(), m_pieceStarts.end(), from);
        int n = frames - done;
        if (next != m_pieceStarts.end())
            n = int(std::min<int64_t>(n, *next - from));
        n = std::max(n, 1);
        renderPiece(out + size_t(done) * 2, from, n, timelineAt(m_settings.slices, double(from) / kRate));
        done += n;
    }
    m_position += frames;
}

void ExportSoundtrack::renderPiece(float *out, int64_t from, int frames, double timelineAtFrom)
{
    for (auto &source : m_sources) {
        if (m_settings.cancel && m_settings.cancel->load(std::memory_order_relaxed))
            return;
        renderSource(*source, out, from, frames, timelineAtFrom);
    }
}

void ExportSoundtrack::renderSource(Source &s, float *out, int64_t from, int frames, double timelineAtFrom)
{
    if (s.done || (s.opened && s.failed))
        return;
    // The source's clock at the piece's first frame: the timeline for lanes, the output for
    // camera sound; both advance one second per output second within a piece.
    const double clock0 = s.kind == Source::camera ? double(from) / kRate : timelineAtFrom;
    const double clock1 = clock0 + double(frames) / kRate;
    if (clock0 >= s.end) {
        // The output only moves on: a source whose span lies behind it is finished.
        s.done = true;
        release(s);
        return;
    }
    if (clock1 <= s.start)
        return;
    const int first = std::max(0, int(std::ceil((s.start - clock0) * kRate - 1e-6)));
    const int last =
        std::isfinite(s.end) ? std::min(frames, int(std::ceil((s.end - clock0) * kRate - 1e-6))) : frames;
    if (first >= last || !ensureOpen(s))
        return;
    const double clockFirst = clock0 + double(first) / kRate;
    const double file = s.fileStart + (clockFirst - s.start) * s.pace;
    const double spf = s.pace / kRate; // file seconds per output frame
    if (s.nextFile < 0 || std::abs(s.nextFile - file) > 0.5 * spf) {
        s.decoder->seek(file);
        s.nextFile = file;
    }
    int wanted = last - first;
    if (std::isfinite(s.fileEnd))
        wanted = std::min(wanted, std::max(0, int(std::ceil((s.fileEnd - file) / spf - 1e-6))));
    if (wanted <= 0)
        return;
    m_scratch.resize(size_t(wanted) * 2);
    const int got = s.decoder->read(m_scratch.data(), wanted);
    if (got < wanted) {
        // The file has ended (or broke off): the source has nothing more to give.
        s.done = true;
        release(s);
    }
    if (got <= 0)
        return;
    s.nextFile = file + got * spf;
    // Exact gains every kGainStep frames, straight lines in between.
    float *dst = out + size_t(first) * 2;
    double g0 = gainAt(s, clockFirst);
    for (int i = 0; i < got; i += kGainStep) {
        const int n = std::min(kGainStep, got - i);
        const double g1 = gainAt(s, clockFirst + double(i + n) / kRate);
        for (int k = 0; k < n; ++k) {
            const float g = float(g0 + (g1 - g0) * double(k) / n);
            dst[(i + k) * 2] += m_scratch[size_t(i + k) * 2] * g;
            dst[(i + k) * 2 + 1] += m_scratch[size_t(i + k) * 2 + 1] * g;
        }
        g0 = g1;
    }
}
