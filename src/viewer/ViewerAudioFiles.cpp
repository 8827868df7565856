// Waveforms, music placement, levels and normalisation of the event's audio files.
#include "viewer/ViewerAudioFiles.h"

#include "model/DurationText.h"
#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/audio/AudioCaptureBackend.h"
#include "platform/audio/ClaimedFile.h"
#include "platform/audio/LoudnessNormalizer.h"
#include "platform/audio/VoiceRecorder.h"
#include "viewer/EditState.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/WaveformExtractor.h"

#include <QDir>
#include <QThreadPool>

#include <algorithm>

#include <cmath>

// Carries the worker's result back to finishNormalize. claimFailure and systemError are set when
// no file could be claimed, error is set when writing failed, and fileName and file describe the
// claimed copy.
struct ViewerAudioFiles::WriteOutcome {
    ClaimedFile::Failure claimFailure = ClaimedFile::Failure::none;
    QString systemError;
    LoudnessNormalizer::Error error = LoudnessNormalizer::Error::none;
    QString fileName;
    std::shared_ptr<ClaimedFile> file; // to delete the copy when it is not wanted
};

ViewerAudioFiles::ViewerAudioFiles(ViewerViewModel &model, Scheduler &scheduler, QThreadPool &pool,
                                   LaneHooks hooks)
    : QObject(nullptr), m_model(model), m_scheduler(scheduler), m_pool(pool), m_hooks(std::move(hooks)),
      m_recordingTimer(scheduler)
{
    // Registered so that Lane values can travel in signal arguments over queued connections.
    qRegisterMetaType<ViewerAudioFiles::Lane>();
    // A take finishing after the event's model is gone adds nothing; its file stays on disk.
    m_coordinator = new VoiceRecordingCoordinator(&m_model, this, this);
    connect(&m_model, &ViewerViewModel::audioSettingsChanged, this,
            &ViewerAudioFiles::onAudioSettingsChanged);
    // Snapshots of the current music path and lanes let the first onAudioSettingsChanged reload
    // only what actually differs.
    m_lastMusicPath =
        m_model.audioSettings().musicURL.isLocalFile()
            ? WaveformExtractor::standardizedPath(m_model.audioSettings().musicURL.toLocalFile())
            : QString();
    m_lastVoice = m_model.audioSettings().voiceSegments;
    m_lastSfx = m_model.audioSettings().sfxSegments;
}

ViewerAudioFiles::~ViewerAudioFiles()
{
    // A pending retry captures this, so it is cancelled before the object goes.
    if (m_musicRetry)
        m_scheduler.cancel(m_musicRetry);
    m_recordingTimer.stop();
    m_recorder.reset(); // a running take is closed by its worker; no segment is added
}

void ViewerAudioFiles::onAudioSettingsChanged()
{
    const AudioMixSettings &a = m_model.audioSettings();
    const QString music =
        a.musicURL.isLocalFile() ? WaveformExtractor::standardizedPath(a.musicURL.toLocalFile()) : QString();
    // Each part is compared with its snapshot. Any change to a lane, even a volume, calls
    // loadLaneWaveforms, which skips clips that already have a waveform.
    if (music != m_lastMusicPath) {
        m_lastMusicPath = music;
        loadMusicWaveform();
    }
    if (a.voiceSegments != m_lastVoice) {
        m_lastVoice = a.voiceSegments;
        loadLaneWaveforms(Lane::voice);
    }
    if (a.sfxSegments != m_lastSfx) {
        m_lastSfx = a.sfxSegments;
        loadLaneWaveforms(Lane::sfx);
    }
}

QString ViewerAudioFiles::segmentFilePath(const AudioSegment &segment) const
{
    // A path starting with '/' is used as it is, and any other path is read relative to the event
    // folder. Both are standardized so they match the cache and task keys.
    if (segment.relativePath.startsWith(QLatin1Char('/')))
        return WaveformExtractor::standardizedPath(segment.relativePath);
    return WaveformExtractor::standardizedPath(m_model.folderURL() + QLatin1Char('/') + segment.relativePath);
}

// --- Waveforms ---

void ViewerAudioFiles::loadMusicWaveformAgainLater()
{
    // Cancelling the previous retry keeps at most one pending. The callback clears the id before
    // loading, so a load that schedules another retry is not cancelled by mistake.
    if (m_musicRetry)
        m_scheduler.cancel(m_musicRetry);
    m_musicRetry = m_scheduler.schedule(kMusicRetrySeconds, [this] {
        m_musicRetry = 0;
        loadMusicWaveform();
    });
}

void ViewerAudioFiles::loadMusicWaveform()
{
    const QUrl url = m_model.audioSettings().musicURL;
    if (url.isEmpty() || !url.isLocalFile()) {
        // Only a local file is ever read as music.
        if (m_musicWaveform) {
            m_musicWaveform.reset();
            emit musicWaveformChanged();
        }
        m_model.audioMix().setMusicLeadIn(0);
        return;
    }
    const QString path = WaveformExtractor::standardizedPath(url.toLocalFile());
    // A cache hit applies the summary at once, lead-in and default placement included, with no
    // extraction.
    if (auto it = m_waveformCache.constFind(path); it != m_waveformCache.constEnd()) {
        m_musicWaveform = *it;
        emit musicWaveformChanged();
        m_model.audioMix().setMusicLeadIn(it->leadingSilence);
        placeDefaultMusicSegment();
        return;
    }
    // Until the new file's summary exists the lane shows no waveform: the previous song's would
    // stand for a file it does not belong to (and give its length to the new song's placement).
    if (m_musicWaveform) {
        m_musicWaveform.reset();
        emit musicWaveformChanged();
    }
    startExtraction(path);
}

void ViewerAudioFiles::loadLaneWaveforms(Lane lane)
{
    const AudioMixSettings &a = m_model.audioSettings();
    const std::vector<AudioSegment> &segments = lane == Lane::voice ? a.voiceSegments : a.sfxSegments;
    auto &map = lane == Lane::voice ? m_voiceWaveforms : m_sfxWaveforms;
    for (const AudioSegment &s : segments) {
        // A clip already in the map is skipped; a missing one is filled from the cache or queued
        // for extraction by its file path.
        if (map.count(s.id))
            continue;
        const QString path = segmentFilePath(s);
        if (auto it = m_waveformCache.constFind(path); it != m_waveformCache.constEnd()) {
            map[s.id] = *it;
            m_model.audioClips().setFileLength(s.id, it->duration); // the limit of the segment's edits
            emit laneWaveformsChanged(lane);
            continue;
        }
        startExtraction(path);
    }
}

void ViewerAudioFiles::clearLaneWaveforms(Lane lane)
{
    auto &map = lane == Lane::voice ? m_voiceWaveforms : m_sfxWaveforms;
    if (map.empty())
        return;
    map.clear();
    emit laneWaveformsChanged(lane);
}

void ViewerAudioFiles::startExtraction(const QString &path)
{
    // The file is already being read, and extractionDone hands its result to every clip and to the
    // music by path.
    if (m_waveformTasks.contains(path))
        return; // one extraction per file, whichever lane asked
    m_waveformTasks.insert(path);
    // The worker holds only a weak reference to m_life, never this.
    std::weak_ptr<int> life = m_life;
    guarded::runOn(
        m_pool, this,
        [path, life] {
            // A model gone before the work starts needs no summary.
            if (life.expired())
                return std::optional<AudioWaveformData>();
            return WaveformExtractor::extract(path, kBucketMs);
        },
        [this, path](std::optional<AudioWaveformData> result) { extractionDone(path, result); });
}

void ViewerAudioFiles::extractionDone(const QString &path, const std::optional<AudioWaveformData> &result)
{
    // The path leaves the in-flight set first, so a failed file can be extracted again on the next
    // load.
    m_waveformTasks.remove(path);
    if (result)
        m_waveformCache.insert(path, *result); // kept for the model's life
    const QUrl url = m_model.audioSettings().musicURL;
    // The result is matched against the current music URL, not the one that started the work, so a
    // song changed meanwhile is not given a stale summary. On failure the lead-in goes to 0, and
    // placement waits because no waveform is set.
    if (url.isLocalFile() && WaveformExtractor::standardizedPath(url.toLocalFile()) == path) {
        if (result) {
            m_musicWaveform = result;
            emit musicWaveformChanged();
        }
        m_model.audioMix().setMusicLeadIn(result ? result->leadingSilence : 0);
        placeDefaultMusicSegment();
    }
    if (!result)
        return; // nothing cached: the next load tries again
    // One file can back clips in both lanes. Every clip that refers to this path is updated, even
    // one that already had a waveform.
    for (Lane lane : {Lane::voice, Lane::sfx}) {
        const AudioMixSettings &a = m_model.audioSettings();
        const std::vector<AudioSegment> &segments = lane == Lane::voice ? a.voiceSegments : a.sfxSegments;
        auto &map = lane == Lane::voice ? m_voiceWaveforms : m_sfxWaveforms;
        bool changed = false;
        for (const AudioSegment &s : segments) {
            if (segmentFilePath(s) == path) {
                map[s.id] = *result;
                m_model.audioClips().setFileLength(s.id, result->duration);
                changed = true;
            }
        }
        if (changed)
            emit laneWaveformsChanged(lane);
    }
}

// --- Music placement and range ---

void ViewerAudioFiles::chooseMusicFile(const QUrl &url)
{
    const QUrl current = m_model.audioSettings().musicURL;
    auto pathOf = [](const QUrl &u) {
        return u.isLocalFile() ? WaveformExtractor::standardizedPath(u.toLocalFile()) : u.toString();
    };
    // Choosing the same file again leaves the flag alone, so its placement is not redone. The flag
    // is consumed once the file's waveform is present.
    if (pathOf(url) != pathOf(current))
        m_pendingDefaultMusicSegment = true;
    m_model.audioMix().setMusicURL(url);
}

void ViewerAudioFiles::placeDefaultMusicSegment()
{
    if (!m_pendingDefaultMusicSegment || !m_musicWaveform)
        return;
    m_pendingDefaultMusicSegment = false;
    const AudioMixSettings &a = m_model.audioSettings();
    // The flag is already cleared here, so a file the user has trimmed or offset by more than 0.05
    // s keeps that placement for good.
    if (a.musicTrimFront > 0.05 || a.musicTrimEnd > 0.05 || a.musicStartOffset > 0.05)
        return;
    const double leadIn = m_model.audioMix().musicLeadIn() >= 0 ? m_model.audioMix().musicLeadIn() : 0;
    const double available = std::max(m_musicWaveform->duration - leadIn, 0.0);
    const double timeline = EditState::secondsOf(m_model.duration());
    // Example: a 200 s file with a 2 s lead-in has 198 s available. A 90 s timeline gives a length
    // of 90 and a trimEnd of 108. A negative timeline gives a length of 0, and the whole available
    // time is trimmed from the end.
    const double length = timeline < 0 ? 0 : std::min({timeline, available, 30.0});
    // The choice of the file, still inside its quiet period, becomes its own step first;
    // otherwise resetting the baseline below would make it impossible to undo.
    m_model.audioMix().recordUndoIfChanged();
    m_model.audioMix().set(&AudioMixSettings::musicTrimFront, 0);
    m_model.audioMix().set(&AudioMixSettings::musicStartOffset, 0);
    m_model.audioMix().set(&AudioMixSettings::musicTrimEnd, std::max(available - length, 0.0));
    m_model.audioMix().resetUndoBaseline(); // the placement is not an undo step of its own
}

std::optional<ViewerAudioFiles::UsedRange> ViewerAudioFiles::musicUsedRange() const
{
    const AudioMixSettings &a = m_model.audioSettings();
    if (!m_musicWaveform || a.musicURL.isEmpty())
        return std::nullopt;
    const double leadIn = m_model.audioMix().musicLeadIn();
    // A negative lead-in counts as none, as in placeDefaultMusicSegment.
    const double available = leadIn >= 0 ? m_musicWaveform->duration - leadIn : m_musicWaveform->duration;
    if (!(available > 0))
        return std::nullopt;
    UsedRange r;
    r.available = available;
    r.start = std::max(a.musicTrimFront, 0.0);
    // Example: 198 s available, trimFront 10 and trimEnd 108 give start 10 and length 80, so the
    // used range is 10 to 90. Trims larger than the file give a length of 0.
    r.length = std::max(available - r.start - (a.musicTrimEnd >= 0 ? a.musicTrimEnd : 0.0), 0.0);
    return r;
}

std::optional<QString> ViewerAudioFiles::musicRangeLabel() const
{
    const std::optional<UsedRange> r = musicUsedRange();
    if (!r || !(r->length > 0))
        return std::nullopt;
    return formatClockTime(r->start) + QChar(0x2013) + formatClockTime(r->start + r->length) +
           QStringLiteral(" of ") + formatClockTime(r->available);
}

QString ViewerAudioFiles::formatClockTime(double seconds)
{
    return durationtext::clock(seconds);
}

// --- Levels and normalisation ---

std::optional<AudioLevels::Level> ViewerAudioFiles::segmentLevel(const AudioSegment &segment)
{
    const QString key = AudioLevels::levelKey(segment);
    // Levels are cached by levelKey; the cache is emptied wholesale once it holds more than 200
    // entries.
    if (auto it = m_levelCache.constFind(key); it != m_levelCache.constEnd())
        return *it;
    // Only voice waveforms are measured. A clip whose waveform has not loaded yet gets nullopt,
    // which is not cached, so a later call can measure it.
    const auto w = m_voiceWaveforms.find(segment.id);
    if (w == m_voiceWaveforms.end())
        return std::nullopt;
    const std::optional<AudioLevels::Level> level =
        AudioLevels::segmentLevel(w->second, segment.playFrom, segment.duration);
    if (!level)
        return std::nullopt;
    if (m_levelCache.size() > 200)
        m_levelCache.clear();
    m_levelCache.insert(key, *level);
    return level;
}

void ViewerAudioFiles::normalizeVoiceSegment(const QUuid &id, double targetDBFS)
{
    const std::vector<AudioSegment> &voices = m_model.audioSettings().voiceSegments;
    const auto it =
        std::find_if(voices.begin(), voices.end(), [&](const AudioSegment &s) { return s.id == id; });
    // An unknown id, or a clip that is already being normalized, returns without a
    // normalizeFinished signal.
    if (it == voices.end() || m_model.audioState().normalizingSegmentIDs().contains(id))
        return;
    const AudioSegment segment = *it;
    m_model.audioState().setNormalizeError({});
    // Refusing empties the queue and sets an error, so a batch stops at the first clip it cannot
    // normalize.
    auto refuse = [&](const QString &text) {
        m_normalizeQueue.clear();
        m_model.audioState().setNormalizeError(text);
        emit normalizeFinished(id, false);
    };
    // The waveform is requested now, but this call still refuses, and the caller must ask again.
    if (!m_voiceWaveforms.count(id)) {
        loadLaneWaveforms(Lane::voice);
        refuse(QStringLiteral("Still measuring that recording — try again in a moment."));
        return;
    }
    const std::optional<AudioLevels::Level> level = segmentLevel(segment);
    const std::optional<double> gain =
        level ? AudioLevels::normalizationGain(*level, targetDBFS) : std::nullopt;
    if (!gain) {
        refuse(QStringLiteral("That recording is too quiet to measure."));
        return;
    }
    const double applied = AudioLevels::appliedGain(*gain);
    const QString source = segmentFilePath(segment);
    const QString folder = m_model.folderURL();
    const int first = int(voices.size()) + 1;
    // The clip is marked busy before the work starts. This blocks a second request for it and
    // holds normalizeNext until finishNormalize clears the mark.
    setNormalizing(id, true);

    guarded::runOn(
        m_pool, this,
        [source, folder, first, applied] {
            WriteOutcome out;
            std::optional<ClaimedFile> claim = ClaimedFile::claim(
                folder,
                {QStringLiteral("voiceovers"), QStringLiteral("voice_"), QStringLiteral("_norm.m4a"), first},
                &out.claimFailure, &out.systemError);
            if (!claim)
                return out;
            out.fileName = claim->fileName();
            // The descriptor is taken before the claim moves into the shared pointer. A failed
            // write removes the partial copy on the worker.
            const int fd = claim->takeFd();
            out.file = std::make_shared<ClaimedFile>(std::move(*claim));
            out.error = LoudnessNormalizer::writeNormalizedAudio(source, fd, float(applied));
            if (out.error != LoudnessNormalizer::Error::none)
                out.file->remove();
            return out;
        },
        [this, id, applied](WriteOutcome out) { finishNormalize(id, applied, out); });
}

void ViewerAudioFiles::finishNormalize(const QUuid &id, double applied, const WriteOutcome &out)
{
    bool ok = false;
    QString error;
    // The first failure found decides the message: a folder claim, then a file claim, then the
    // write.
    if (out.claimFailure == ClaimedFile::Failure::folder) {
        error = QStringLiteral("Cannot create voiceovers folder: ") + out.systemError;
    } else if (out.claimFailure == ClaimedFile::Failure::file) {
        error = QStringLiteral("Normalize failed: ") + out.systemError;
    } else if (out.error != LoudnessNormalizer::Error::none) {
        error = QStringLiteral("Normalize failed: ") + LoudnessNormalizer::describe(out.error);
    } else {
        // Applied to the segment as it is now, found again by id: it may have moved or been
        // edited meanwhile. A segment deleted meanwhile leaves the lane as it is, and the copy
        // nobody refers to goes.
        std::vector<AudioSegment> voices = m_model.audioSettings().voiceSegments;
        const auto it =
            std::find_if(voices.begin(), voices.end(), [&](const AudioSegment &s) { return s.id == id; });
        if (it == voices.end()) {
            removeInBackground(out.file);
        } else {
            it->relativePath = QStringLiteral("voiceovers/") + out.fileName;
            // Example: an applied gain of 2 is stored as about 6.02 dB.
            it->normalizedGainDB = 20.0 * std::log10(applied);
            const QString newPath = segmentFilePath(*it);
            // Dropping any cached summary under the new path and this clip's waveform makes the
            // new copy be measured afresh, not served from an older entry.
            m_waveformCache.remove(newPath);
            m_voiceWaveforms.erase(id);
            m_model.audioMix().setVoiceSegments(voices); // the lane's observers reload its waveforms
            if (m_hooks.rebuildVoicePlayers)
                m_hooks.rebuildVoicePlayers();
            emit laneWaveformsChanged(Lane::voice);
            ok = true;
        }
    }
    // Any error empties the queue, so the rest of a batch is abandoned.
    if (!error.isEmpty()) {
        m_normalizeQueue.clear();
        m_model.audioState().setNormalizeError(error);
    }
    // The busy mark is cleared before normalizeNext, otherwise its loop would not start the next
    // clip.
    setNormalizing(id, false);
    emit normalizeFinished(id, ok);
    normalizeNext();
}

void ViewerAudioFiles::normalizeAllVoiceSegments(double targetDBFS)
{
    m_model.audioState().setNormalizeError({});
    m_normalizeQueue.clear();
    // The queue holds the clips present at the call; clips added later are not included.
    for (const AudioSegment &s : m_model.audioSettings().voiceSegments)
        m_normalizeQueue.push_back(s.id);
    m_batchTarget = targetDBFS;
    normalizeNext();
}

void ViewerAudioFiles::normalizeNext()
{
    // One copy at a time; each next step starts when the previous one has been applied.
    while (!m_normalizeQueue.empty() && m_model.audioState().normalizingSegmentIDs().isEmpty() &&
           !m_model.audioState().normalizeError()) {
        const QUuid id = m_normalizeQueue.front();
        m_normalizeQueue.erase(m_normalizeQueue.begin());
        normalizeVoiceSegment(id, m_batchTarget);
    }
}

void ViewerAudioFiles::removeInBackground(std::shared_ptr<ClaimedFile> file)
{
    // A null file, from a failed claim, needs nothing removed.
    if (file)
        m_pool.start(handover::carry([file] { file->remove(); }));
}

// --- The audio state ---

void ViewerAudioFiles::setNormalizing(const QUuid &id, bool busy)
{
    // The set is copied, changed and written back whole; adding an id already present or removing
    // an absent one leaves it unchanged.
    QSet<QUuid> ids = m_model.audioState().normalizingSegmentIDs();
    if (busy)
        ids.insert(id);
    else
        ids.remove(id);
    m_model.audioState().setNormalizingSegmentIDs(ids);
}
