// Import of audio files into the event folder and voice-over recording.
#include "viewer/ViewerAudioFiles.h"

#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/WriteAll.h"
#include "platform/audio/AudioCaptureBackend.h"
#include "platform/audio/AudioPcmReader.h"
#include "platform/audio/ClaimedFile.h"
#include "platform/audio/VoiceRecorder.h"
#include "viewer/EditState.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/WaveformExtractor.h"

#include <QFileInfo>
#include <QThreadPool>

#include <vector>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The worker's result as handed to the main thread. kind picks the completion's error text;
// systemError carries the system's reason for folderFailed and copyFailed; relativePath and
// duration are read only for added. created keeps the claimed file so that the completion can
// still delete it if the event folder changed meanwhile.
struct ImportOutcome {
    enum class Kind { added, folderFailed, copyFailed, unreadable } kind = Kind::added;
    QString systemError;
    QString relativePath;
    double duration = 0;
    std::shared_ptr<ClaimedFile> created; // null when the file was used in place
};

// Callers pass errno straight after the failing call, before another call can overwrite it.
QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Copies a regular file into the claimed descriptor. Empty on success, else the reason.
QString copyInto(const QString &source, int out)
{
    const QByteArray name = QFile::encodeName(source);
    // O_NONBLOCK keeps a FIFO or device from stalling the worker at open. The fstat test below
    // then refuses anything that is not a regular file.
    const int in = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return systemText(errno);
    struct stat st {
    };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        // If fstat failed, st is still zeroed, so S_ISDIR is false and EINVAL's text is reported.
        // A directory gets EISDIR's text.
        return systemText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // One 1 MiB buffer is reused for every read. A 3 MiB file takes three reads of data and a
    // fourth read returning 0, which ends the loop.
    std::vector<char> buffer(1 << 20);
    QString error;
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried rather than counted as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemText(errno);
            break;
        }
        if (n == 0)
            break;
        // A failed write ends the copy with errno's text. The partly written file is left for the
        // caller, which removes its claim.
        if (!writeall::toFd(out, buffer.data(), size_t(n))) {
            error = systemText(errno);
            break;
        }
    }
    ::close(in);
    // The copy counts only once every byte is on the disk: a full disk can fail only here.
    if (error.isEmpty() && ::fsync(out) != 0 && errno != EINVAL)
        error = systemText(errno);
    return error;
}

// Returns 0 when the reader cannot open the file as audio. The callers' test of more than 0.01 s
// then marks the import unreadable.
double audioSeconds(const QString &path)
{
    std::unique_ptr<AudioPcmReader> reader = AudioPcmReader::open(path);
    return reader ? reader->duration() : 0;
}
} // namespace

// --- Import ---

void ViewerAudioFiles::importVoiceOver(const QString &path)
{
    startImport(Lane::voice, path, std::nullopt);
}

void ViewerAudioFiles::importSoundEffect(const QString &path, std::optional<double> at)
{
    startImport(Lane::sfx, path, at);
}

// Each lane has its own import error text in the model's audio state. startImport passes an empty
// text to clear the previous failure before each attempt.
void ViewerAudioFiles::setLaneError(Lane lane, const QString &text)
{
    if (lane == Lane::voice)
        m_model.audioState().setImportVoiceError(text);
    else
        m_model.audioState().setImportSFXError(text);
}

// Example: paths [a, b, c] at 10, where a lasts 2.5 s and b fails. Then a starts at 10, b is tried
// at 12.5, and c also starts at 12.5. An empty list returns at once, with no importFinished
// signal.
void ViewerAudioFiles::importSoundEffects(const QStringList &paths, double at)
{
    // The chain holds itself only through the pending import's completion, so it ends (and is
    // freed) with the last file, or when this object goes and the completion is dropped.
    auto step = std::make_shared<std::function<void(int, double)>>();
    // The lambda holds only a weak reference to itself, so it never keeps itself alive. The strong
    // `self` captured by each pending completion is what carries the chain from one import to the
    // next.
    std::weak_ptr<std::function<void(int, double)>> weak = step;
    *step = [this, paths, weak](int i, double start) {
        const auto self = weak.lock();
        if (!self || i >= paths.size())
            return;
        startImport(Lane::sfx, paths.at(i), start, [self, i, start](const AudioSegment *added) {
            // When done gets null (a failed file), the next file reuses the same start.
            const double next = added && added->duration > 0 ? start + added->duration : start;
            (*self)(i + 1, next);
        });
    };
    (*step)(0, at);
}

void ViewerAudioFiles::startImport(Lane lane, const QString &path, std::optional<double> at,
                                   std::function<void(const AudioSegment *)> done)
{
    // Clearing first means an older failure's text does not stay shown while this attempt runs.
    setLaneError(lane, QString());
    const QString folder = m_model.folderURL();
    const QString sub = lane == Lane::voice ? QStringLiteral("voiceovers") : QStringLiteral("sfx");
    const QString prefix = lane == Lane::voice ? QStringLiteral("voice_") : QStringLiteral("sfx_");
    const AudioMixSettings &a = m_model.audioSettings();
    // This is the number the claim starts searching from. With three voice segments in the lane it
    // starts at 4.
    const int first = int((lane == Lane::voice ? a.voiceSegments : a.sfxSegments).size()) + 1;
    // The source is standardized so that its directory can be compared with the equally
    // standardized lane folder in the worker.
    const QString source = WaveformExtractor::standardizedPath(path);

    // The worker captures only copied values and never touches this object or the model, which
    // belong to the main thread.
    auto work = [folder, sub, prefix, first, source] {
        ImportOutcome out;
        const QString laneFolder = WaveformExtractor::standardizedPath(folder + QLatin1Char('/') + sub);
        const QFileInfo info(source);
        if (info.absolutePath() == laneFolder) {
            // Already in the lane's folder of this event: used in place, never copied (and so
            // never deleted by a failed import).
            out.relativePath = sub + QLatin1Char('/') + info.fileName();
            out.duration = audioSeconds(source);
            // NaN or infinite lengths fail std::isfinite, so they count as unreadable, just like
            // lengths of 0.01 s or less.
            if (!std::isfinite(out.duration) || out.duration <= 0.01)
                out.kind = ImportOutcome::Kind::unreadable;
            return out;
        }
        // A file without a suffix is saved with ".m4a".
        const QString ext = info.suffix().isEmpty() ? QStringLiteral("m4a") : info.suffix();
        ClaimedFile::Failure failure = ClaimedFile::Failure::none;
        std::optional<ClaimedFile> claim = ClaimedFile::claim(
            folder, {sub, prefix, QLatin1Char('.') + ext, first}, &failure, &out.systemError);
        if (!claim) {
            // Only a folder failure gets its own message; every other claim failure is reported as
            // a copy failure, with the reason the claim wrote.
            out.kind = failure == ClaimedFile::Failure::folder ? ImportOutcome::Kind::folderFailed
                                                               : ImportOutcome::Kind::copyFailed;
            return out;
        }
        // The descriptor is taken out of the claim and closed here. A close error is also reported
        // when the copy itself succeeded. The claim object is kept in created so the file can
        // still be removed.
        const int fd = claim->takeFd();
        out.created = std::make_shared<ClaimedFile>(std::move(*claim));
        QString copyError = copyInto(source, fd);
        if (::close(fd) != 0 && copyError.isEmpty())
            copyError = systemText(errno);
        if (!copyError.isEmpty()) {
            out.kind = ImportOutcome::Kind::copyFailed;
            out.systemError = copyError;
            // The partly copied file is deleted on the worker before the outcome goes back.
            out.created->remove();
            return out;
        }
        out.relativePath = sub + QLatin1Char('/') + out.created->fileName();
        out.duration = audioSeconds(out.created->path());
        // A copied file that turns out not to be readable audio is deleted too. Its relativePath
        // is then ignored because kind is unreadable.
        if (!std::isfinite(out.duration) || out.duration <= 0.01) {
            out.kind = ImportOutcome::Kind::unreadable;
            out.created->remove();
        }
        return out;
    };
    guarded::runOn(m_pool, this, work, [this, lane, at, folder, done](ImportOutcome out) {
        const QString sub = lane == Lane::voice ? QStringLiteral("voiceovers") : QStringLiteral("sfx");
        // Each failure sets the lane's error, emits importFinished(false) and calls done(nullptr).
        // The last step lets a chain of imports move on to its next file.
        switch (out.kind) {
        case ImportOutcome::Kind::folderFailed:
            setLaneError(lane, QStringLiteral("Cannot create %1 folder: ").arg(sub) + out.systemError);
            emit importFinished(lane, false);
            if (done)
                done(nullptr);
            return;
        case ImportOutcome::Kind::copyFailed:
            setLaneError(lane, QStringLiteral("Cannot copy audio file: ") + out.systemError);
            emit importFinished(lane, false);
            if (done)
                done(nullptr);
            return;
        case ImportOutcome::Kind::unreadable:
            setLaneError(lane, QStringLiteral("That file has no readable audio."));
            emit importFinished(lane, false);
            if (done)
                done(nullptr);
            return;
        case ImportOutcome::Kind::added:
            break;
        }
        // The event's folder is compared again on the main thread because relativePath is relative
        // to the folder at the start. An in-place file is not deleted, since created is null for
        // it.
        if (m_model.folderURL() != folder) {
            // The event moved while the file was copied: the copy belongs to no lane.
            if (out.created)
                removeInBackground(out.created);
            emit importFinished(lane, false);
            if (done)
                done(nullptr);
            return;
        }
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = out.relativePath;
        s.duration = out.duration;
        // Read now: the playhead may have moved while the file was copied.
        s.startOffset = lane == Lane::sfx && at ? *at : EditState::secondsOf(m_model.currentTime());
        // The settings are read at completion, not at start, so segments added by other imports in
        // the meantime are kept. The whole lane is then set with this one appended.
        AudioMixSettings a = m_model.audioSettings();
        if (lane == Lane::voice) {
            a.voiceSegments.push_back(s);
            m_model.audioMix().setVoiceSegments(a.voiceSegments);
            if (m_hooks.rebuildVoicePlayers)
                m_hooks.rebuildVoicePlayers();
        } else {
            a.sfxSegments.push_back(s);
            m_model.audioMix().setSfxSegments(a.sfxSegments);
            if (m_hooks.rebuildSfxPlayers)
                m_hooks.rebuildSfxPlayers();
        }
        emit importFinished(lane, true);
        // done receives the address of a local segment, valid only during this call.
        // importSoundEffects reads its duration at once.
        if (done)
            done(&s);
    });
}

// --- Recording ---

void ViewerAudioFiles::setCaptureBackend(std::unique_ptr<AudioCaptureBackend> backend)
{
    // The backend is ignored while recording. Otherwise the recorder is dropped, so the next
    // recorder() call builds one around the new backend.
    if (m_model.audioState().isRecording())
        return;
    m_recorder.reset();
    m_pendingBackend = std::move(backend);
}

VoiceRecorder &ViewerAudioFiles::recorder()
{
    // The recorder is created on first use. A pending backend is used once; later rebuilds fall
    // back to makeQtAudioCapture.
    if (!m_recorder)
        m_recorder = std::make_unique<VoiceRecorder>(
            m_pendingBackend ? std::move(m_pendingBackend) : makeQtAudioCapture(), m_pool);
    return *m_recorder;
}

void ViewerAudioFiles::requestVoiceRecording()
{
    // A second press while recording does nothing; stopRecording ends a take.
    if (m_model.audioState().isRecording())
        return;
    m_model.audioState().setRecordingError({});
    // This platform has no microphone permission of its own: access counts as granted, and a
    // machine without an input device is told so by the start.
    startVoiceRecording();
}

void ViewerAudioFiles::setRecordingState(bool recording)
{
    // Elapsed time is reset both on start and on stop. While recording, the timer writes now minus
    // the start every 0.1 s: started at 100.0, a tick at 100.3 shows 0.3.
    m_model.audioState().setRecordingElapsed(0);
    if (recording) {
        m_recordingStartedAt = m_scheduler.nowSeconds();
        m_recordingTimer.start(0.1, [this] {
            m_model.audioState().setRecordingElapsed(m_scheduler.nowSeconds() - m_recordingStartedAt);
        });
    } else {
        m_recordingTimer.stop();
    }
    // Last, so the music's volume and the panel see the whole new state.
    m_model.audioState().setIsRecording(recording);
}

void ViewerAudioFiles::startVoiceRecording()
{
    m_model.audioState().setRecordingError({});
    // The start offset is taken when the button is pressed, not when the file is ready. The panel
    // shows recording before the claim finishes.
    m_recordingStartOffset = EditState::secondsOf(m_model.currentTime());
    setRecordingState(true);
    m_claimingRecording = true;
    m_stopWhileClaiming = false;

    const QString folder = m_model.folderURL();
    // The voice lane's count plus one is the number the claim starts from, as for imports.
    const int first = int(m_model.audioSettings().voiceSegments.size()) + 1;
    struct Claim {
        std::shared_ptr<ClaimedFile> file;
        QString error;
    };
    // The worker asks the sound system for a microphone (which can block) before it creates
    // anything: without one there is no folder and no file.
    guarded::runOn(
        m_pool, this,
        [folder, first, hasDevice = recorder().inputDeviceCheck()] {
            // hasDevice came from the recorder on the main thread, creating the recorder if none
            // existed; only the check itself runs here.
            auto c = std::make_shared<Claim>();
            if (!hasDevice()) {
                c->error = QStringLiteral("No microphone found.");
                return c;
            }
            ClaimedFile::Failure failure = ClaimedFile::Failure::none;
            QString why;
            std::optional<ClaimedFile> file = ClaimedFile::claim(
                folder,
                {QStringLiteral("voiceovers"), QStringLiteral("voice_"), QStringLiteral(".m4a"), first},
                &failure, &why);
            if (file)
                c->file = std::make_shared<ClaimedFile>(std::move(*file));
            else
                c->error = failure == ClaimedFile::Failure::folder
                               ? QStringLiteral("Cannot create voiceovers folder: ") + why
                               : QStringLiteral("Cannot configure audio output.");
            return c;
        },
        [this](const std::shared_ptr<Claim> &c) {
            // The flag is cleared first, so from here on a stop goes to the recorder instead of
            // being deferred.
            m_claimingRecording = false;
            if (!c->file) {
                // No file was claimed, so the take closes as not started and its error text is
                // shown.
                closeRecording({}, 0, false, false, c->error);
                return;
            }
            // If stop was pressed during the claim, the unused file is deleted and the take closes
            // as cancelled, with no error.
            if (m_stopWhileClaiming) {
                removeInBackground(c->file);
                closeRecording({}, 0, false, true, {});
                return;
            }
            // The event plays while it is recorded over; without a microphone it stays as it was.
            if (!m_model.isPlaying())
                m_model.play();
            recorder().start(std::move(*c->file), [this](VoiceRecorder::Result r) {
                recorderDone(r.path, r.fileName, r.duration, r.started, r.cancelled, r.error);
            });
        });
}

// During the claim a stop is only noted; otherwise the recorder's result arrives later through
// recorderDone.
void ViewerAudioFiles::stopRecording()
{
    if (!m_model.audioState().isRecording())
        return;
    if (m_claimingRecording) {
        m_stopWhileClaiming = true;
        return;
    }
    recorder().stop();
}

void ViewerAudioFiles::recorderDone(const QString &path, const QString &fileName, double duration,
                                    bool started, bool cancelled, const QString &error)
{
    // Takes that were cancelled or never started are closed directly, without the coordinator
    // hand-off.
    if (cancelled || !started) {
        closeRecording(fileName, duration, started, cancelled, error);
        return;
    }
    // A written take (complete or broken off) is handed over like any finished recording file.
    m_takePath = path;
    m_takeDuration = duration;
    // The path is kept so that finishVoiceRecording accepts only this take. An empty error becomes
    // no error.
    m_coordinator->didFinishRecording(path, error.isEmpty() ? std::nullopt : std::optional<QString>(error));
}

void ViewerAudioFiles::finishVoiceRecording(const QString &file, const std::optional<QString> &error)
{
    // Clearing m_takePath makes a second delivery of the same file a no-op.
    if (m_takePath.isEmpty() || file != m_takePath)
        return;
    m_takePath.clear();
    closeRecording(QFileInfo(file).fileName(), m_takeDuration, true, false, error.value_or(QString()));
}

void ViewerAudioFiles::closeRecording(const QString &fileName, double duration, bool started, bool cancelled,
                                      const QString &error)
{
    // Recording ends first on every path, including cancel and failure.
    setRecordingState(false);
    if (cancelled) {
        emit recordingFinished(false);
        return;
    }
    if (!started) {
        m_model.audioState().setRecordingError(error);
        emit recordingFinished(false);
        return;
    }
    if (!error.isEmpty()) {
        m_model.audioState().setRecordingError(QStringLiteral("Recording failed: ") + error);
        // With an error but a positive duration, the error is shown and the take is still added. A
        // NaN duration fails `> 0`, so it is not added.
        if (!(duration > 0)) {
            emit recordingFinished(false); // nothing readable was written; the file stays
            return;
        }
    }
    AudioSegment s;
    s.id = QUuid::createUuid();
    s.relativePath = QStringLiteral("voiceovers/") + fileName;
    s.startOffset = m_recordingStartOffset;
    // A take closed without an error but with a zero or non-finite duration is still added, with
    // duration 0.
    s.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    // The lane is read when the take closes, so segments added while recording are kept.
    std::vector<AudioSegment> voices = m_model.audioSettings().voiceSegments;
    voices.push_back(s);
    m_model.audioMix().setVoiceSegments(voices);
    if (m_hooks.rebuildVoicePlayers)
        m_hooks.rebuildVoicePlayers();
    emit recordingFinished(true);
}
