#pragma once

#ifndef Q_MOC_RUN
#include "model/AudioMixSettings.h"
#include "platform/AppPools.h"
#include "platform/MediaTime.h"
#include "viewer/EditState.h"
#include "viewer/ExportError.h"
#include "viewer/UndoHistory.h"
#include "viewer/ViewerSources.h"
#include "viewer/export/ExportRunQueue.h"
#endif

#include "platform/RepeatingTimer.h"
#include "platform/Scheduler.h"
#include "viewer/CameraRig.h"
#include "viewer/IAudioLanes.h"
#include "viewer/PlaybackSession.h"
#include "viewer/SegmentThumbnails.h"
#include "viewer/SplitMirror.h"
#include "viewer/Staleness.h"
#include "viewer/ViewerAudioClips.h"
#include "viewer/ViewerAudioMix.h"
#include "viewer/ViewerAudioState.h"
#include "viewer/ViewerEdits.h"
#include "viewer/ViewerLUTState.h"
#include "viewer/ViewerTelemetry.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class EventSidecarStore;
class ViewerAudioFiles;
class UndoCoordinator;
class UserDefaults;

// The state of one open event: its camera players kept in step, the transport, the edit
// (segments, In and Out, blur tracks), the look, the audio settings and the undo history.
// Every view of the viewer reads and changes the event through it.
//
// A facade: the transport and the playing of the edit on the cameras live in a PlaybackSession;
// the edit, its stores and saves and the undo history in ViewerEdits (each edit one step, its
// decisions the pure functions of SegmentEdits, RippleDelete, CutEdits, SpeedEdits, TrashRemap);
// the players live in a CameraRig; the audio mix, its saves and its undo steps in a
// ViewerAudioMix, with the clip edits in ViewerAudioClips, the meter, recording and error texts
// in a ViewerAudioState and the audio files' work in ViewerAudioFiles; the LUT slots, the
// players' grading and its save in a ViewerLUTState; the telemetry, its feed and the sample
// under the playhead in a ViewerTelemetry; the LUT split comparison's mirror in a SplitMirror.
// This class builds them, ties their signals to its own and keeps the sources and the camera
// shown. Pending saves (the edit's, the audio mix's and the look's) are written when the model
// goes and before it reloads its sources or moves to a renamed folder.
//
// Main thread only. The stores, the scheduler, the pools and the audio lanes are borrowed and
// must outlive the model; its collaborators start their background work on the pools it hands
// them (the environment's). Construction reads no file when the sources carry the event's
// sidecar record (open() reads it on the worker with the media): the camera files, their
// durations, the telemetry and the record arrive read in ViewerSources (see
// ViewerSources::readAsync); .cube files are read again on the thread pool.
class ViewerViewModel : public QObject, private PlaybackSession::Host, private ViewerEdits::Host
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(MediaTime currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(MediaTime duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(std::vector<EditSegment> editSegments READ editSegments NOTIFY editSegmentsChanged)
    Q_PROPERTY(QString activeCameraLabel READ activeCameraLabel NOTIFY activeCameraLabelChanged)
    Q_PROPERTY(
        std::vector<PlateTrack> plateTracks READ plateTracks WRITE setPlateTracks NOTIFY plateTracksChanged)
    Q_PROPERTY(std::optional<MediaTime> inPoint READ inPoint WRITE assignInPoint NOTIFY inPointChanged)
    Q_PROPERTY(std::optional<MediaTime> outPoint READ outPoint WRITE assignOutPoint NOTIFY outPointChanged)
    Q_PROPERTY(QString rippleDeleteError READ rippleDeleteError WRITE setRippleDeleteError NOTIFY
                   rippleDeleteErrorChanged)
    Q_PROPERTY(std::vector<double> minuteBoundaryTLTimes READ minuteBoundaryTLTimes NOTIFY
                   minuteBoundaryTLTimesChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY undoStackChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY redoStackChanged)
    Q_PROPERTY(AudioMixSettings audioSettings READ audioSettings NOTIFY audioSettingsChanged)
    Q_PROPERTY(QSizeF cachedVideoSize READ cachedVideoSize NOTIFY mediaInfoChanged)
    Q_PROPERTY(ICameraPlayer *splitMirrorPlayer READ splitMirrorPlayer NOTIFY splitMirrorPlayerChanged)
    Q_PROPERTY(bool splitMirrorReady READ splitMirrorReady NOTIFY splitMirrorReadyChanged)

  public:
    struct Environment {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        Scheduler &scheduler;
        // The program's pools, which the model and its collaborators start their work on.
        AppPools &pools;
        CameraPlayerFactory playerFactory;
        IAudioLanes *audioLanes = nullptr; // null: no audio lanes
        // Defaults to reading the camera files' packet timestamps.
        CameraRig::FrameIndexBuilder frameIndexBuilder = defaultFrameIndexBuilder();
        // Builds the split mirror's player; the camera factory when empty.
        CameraPlayerFactory splitMirrorFactory = {};
        // Where the telemetry's files are decoded when the sources leave it to the model (see
        // ViewerSources::telemetryDeferred): the pools' general one when empty.
        std::function<void(std::function<void()> job)> telemetryRunner = {};
    };

    static CameraRig::FrameIndexBuilder defaultFrameIndexBuilder();

    using ExportError = ::ExportError;

    // Seconds from the last edit of a kind (segments, plates, grade, audio mix) to its save, and
    // from the audio mix's last change to its undo step.
    static constexpr double kSaveDelay = 0.5;

    ViewerViewModel(const ViewerSources &sources, Environment environment, QObject *parent = nullptr);
    // The viewer's factory: reads the folder's camera files, durations and telemetry on the
    // thread pool, then builds the model on the receiver's thread and hands it over (nothing
    // when the receiver is gone by then).
    // `whenRead`, when given, is handed the step that builds the model once the folder is read,
    // and runs it when the receiver is ready for the model (a window that readies more beside).
    static void open(const QString &folder, Environment environment, QObject *receiver,
                     std::function<void(std::unique_ptr<ViewerViewModel>)> done,
                     std::function<void(std::function<void()> build)> whenRead = {});
    ~ViewerViewModel() override;

    // --- State ---
    QString folderURL() const override { return m_folder; }
    const CameraSources &cameraSources() const { return m_sources.cameraSources; }
    const EditState &editState() const { return m_edits->state(); }
    bool isPlaying() const { return m_playback->isPlaying(); }
    MediaTime currentTime() const { return m_playback->currentTime(); }
    MediaTime duration() const { return m_edits->duration(); }
    MediaTime sourceDuration() const { return editState().sourceDuration; }
    float rate() const { return m_playback->rate(); }
    double firstClipFrontTrim() const { return m_firstClipFrontTrim; }
    const std::vector<double> &minuteBoundarySourceTimes() const { return m_minuteBoundarySourceTimes; }
    const std::vector<double> &minuteBoundaryTLTimes() const { return m_minuteBoundaryTLTimes; }
    const std::vector<EditSegment> &editSegments() const { return editState().segments; }
    QString activeCameraLabel() const override { return m_activeCameraLabel; }
    const std::vector<PlateTrack> &plateTracks() const { return editState().plateTracks; }
    std::optional<MediaTime> inPoint() const { return editState().inPoint; }
    std::optional<MediaTime> outPoint() const { return editState().outPoint; }
    QString rippleDeleteError() const { return m_edits->rippleDeleteError(); }
    const std::vector<UndoEntry> &undoStack() const { return m_edits->undoStack(); }
    const std::vector<UndoEntry> &redoStack() const { return m_edits->redoStack(); }
    bool canUndo() const { return !undoStack().empty(); }
    bool canRedo() const { return !redoStack().empty(); }
    std::optional<EditSegment> currentSegment() const { return m_edits->currentSegment(); }
    bool markingPlates() const override { return m_markingPlates; }
    void setMarkingPlates(bool on) { m_markingPlates = on; }

    // --- Camera rig ---
    CameraRig &cameraRig() { return *m_rig; }
    const CameraRig &cameraRig() const { return *m_rig; }
    float cachedFrameRate() const { return m_rig->cachedFrameRate(); }
    float frameRate(const QString &camera) const { return m_rig->frameRate(camera); }
    QSizeF cachedVideoSize() const { return m_rig->cachedVideoSize(); }
    // One camera's own picture size (cameras of an event may differ), else cachedVideoSize().
    QSizeF videoSizeOf(const QString &camera) const { return m_rig->videoSize(camera); }
    int pendingRestoreCount() const { return m_pendingRestoreCount; }
    std::optional<MediaTime> pendingRestoreTime() const { return m_pendingRestoreTime; }

    // --- Telemetry (ViewerTelemetry; its signal is this model's telemetryChanged) ---
    // The telemetry as it arrives: sources read with the telemetry deferred fill it in file by
    // file, the files nearest the playhead first (telemetryChanged tells of every arrival).
    const TelemetryTrack &telemetryTrack() const { return m_telemetry.track(); }
    bool hasTelemetry() const { return !telemetryTrack().empty(); }
    // Whether every file's telemetry is in.
    bool isTelemetryComplete() const { return m_telemetry.isComplete(); }
    // Enough of the telemetry held to draw its route, made once per arrival.
    const std::vector<TelemetrySample> &telemetryRoute() const { return m_telemetry.route(); }
    std::optional<TelemetrySample> currentTelemetry() const { return m_telemetry.current(); }
    // Whether the playhead lies before the first sample held.
    bool telemetryGap() const { return m_telemetry.beforeFirst(); }
    bool hasFSD() { return m_telemetry.hasFSD(); }
    bool hasAutopilotTier() { return m_telemetry.hasAutopilotTier(); }

    // --- LUT: the slots, the active one, its intensity and the players' grading (ViewerLUTState;
    // its signal is this model's lutStateChanged) ---
    ViewerLUTState &lutState() { return *m_lutState; }
    const ViewerLUTState &lutState() const { return *m_lutState; }

    // --- Mapping and transport (the part of playback the edits use) ---
    MediaTime sourceTime(const MediaTime &timeline) const { return editState().sourceTime(timeline); }
    MediaTime timelineTime(const MediaTime &source) const { return editState().timelineTime(source); }
    std::vector<MediaTime> cutTimes() const { return editState().cutTimes(); }
    bool isPlayheadOnCut() const { return m_edits->isPlayheadOnCut(); }
    int segmentIndex(const MediaTime &timeline) const { return editState().segmentIndex(timeline); }
    // Looks up the telemetry under a source time (telemetryChanged tells of it).
    void updateTelemetry(const MediaTime &source) override { m_telemetry.lookUp(source); }
    void updateMinuteBoundaryTLTimes() override;
    // Builds the camera's frame index around the playhead (see CameraRig).
    void requestFrameSampleIndex(const QString &camera)
    {
        m_rig->requestFrameSampleIndex(camera, sourceTime(currentTime()));
    }

    // --- Playback: the transport, replays, the fast scrub, the skim (see PlaybackSession) ---
    PlaybackSession &playback() override { return *m_playback; }
    const PlaybackSession &playback() const override { return *m_playback; }
    void play() { m_playback->play(); }
    void pause(bool updatingTime = true) { m_playback->pause(updatingTime); }
    void setRate(float rate) { m_playback->setRate(rate); }
    void seek(const MediaTime &timeline) { m_playback->seek(timeline); }
    void step(int frames) { m_playback->step(frames); }
    void skim(std::optional<MediaTime> timeline) { m_playback->skim(timeline); }
    // A segment's picture for the timeline (made on the thread pool; thumbnails() signals it).
    std::optional<QImage> cachedThumbnail(const EditSegment &segment) const
    {
        return m_thumbnails.cached(segment);
    }
    void requestThumbnail(const EditSegment &segment);
    SegmentThumbnails &thumbnails() { return m_thumbnails; }

    // --- Split mirror (SplitMirror) ---
    // The LUT split comparison's ungraded second player of the active camera, driven with the
    // same rates, pauses and seeks as the cameras; the model owns it, and a reload of the footage
    // drops it (splitMirrorPlayerChanged tells the view).
    void setSplitMirrorPlayer(ICameraPlayer *player) { m_splitMirror->setPlayer(player); }
    ICameraPlayer *splitMirrorPlayer() const override { return m_splitMirror->player(); }
    void setUpSplitMirror() { m_splitMirror->setUp(m_rig->player(m_activeCameraLabel), m_activeCameraLabel); }
    void tearDownSplitMirror() { m_splitMirror->tearDown(); }
    bool splitMirrorReady() const { return m_splitMirror->ready(); }
    // The camera the published mirror shows (empty without one).
    QString splitMirrorCameraLabel() const { return m_splitMirror->cameraLabel(); }

    // --- The edit and its undo history (ViewerEdits, which tells what each does; its signals are
    // this model's) ---
    // In and Out (plain setters: store and save both at once, no undo)
    void assignInPoint(const std::optional<MediaTime> &time) { m_edits->assignInPoint(time); }
    void assignOutPoint(const std::optional<MediaTime> &time) { m_edits->assignOutPoint(time); }
    void holdInOutSaves(bool hold) { m_edits->holdInOutSaves(hold); }
    bool inOutSavesHeld() const { return m_edits->inOutSavesHeld(); }
    // Undo
    void undo() { m_edits->undo(); }
    void redo() { m_edits->redo(); }
    void pushSegmentsUndo() { m_edits->pushSegmentsUndo(); }
    void pushInOutUndo() { m_edits->pushInOutUndo(); }
    void bindUndoCoordinator(UndoCoordinator &coordinator) { m_edits->bindUndoCoordinator(coordinator); }
    // Segment edits
    void resetEdits() { m_edits->resetEdits(); }
    void splitAtPlayhead() { m_edits->splitAtPlayhead(); }
    void switchCamera(const QString &label) { m_edits->switchCamera(label); }
    // Shows a camera in the main view without changing the edit (the trim and slip previews).
    void showCamera(const QString &label) { setActiveCameraLabel(label); }
    void setCamera(const QString &label, const QUuid &segment) { m_edits->setCamera(label, segment); }
    void createDefaultSegmentIfNeeded() { m_edits->createDefaultSegmentIfNeeded(); }
    void insertReplaySegment(const QString &camera, const MediaTime &from, const MediaTime &to, float speed)
    {
        m_edits->insertReplaySegment(camera, from, to, speed);
    }
    void deleteSegment(const QUuid &id) { m_edits->deleteSegment(id); }
    void jumpToPreviousCut() { m_edits->jumpToPreviousCut(); }
    void jumpToNextCut() { m_edits->jumpToNextCut(); }
    void setEditSegments(const std::vector<EditSegment> &segments) { m_edits->setEditSegments(segments); }
    // In, Out and plates
    void setInPoint(const std::optional<MediaTime> &time) { m_edits->setInPoint(time); }
    void setOutPoint(const std::optional<MediaTime> &time) { m_edits->setOutPoint(time); }
    void clearInOut() { m_edits->clearInOut(); }
    void setPlateTracks(const std::vector<PlateTrack> &tracks) { m_edits->setPlateTracks(tracks); }
    void deletePlateTrack(const QUuid &id) { m_edits->deletePlateTrack(id); }
    void removeAllPlateTracks() { m_edits->removeAllPlateTracks(); }
    // Ripple, cuts, speeds
    void setRippleDeleteError(const QString &message) { m_edits->setRippleDeleteError(message); }
    void rippleDelete() { m_edits->rippleDelete(); }
    void moveCut(int index, const MediaTime &to) { m_edits->moveCut(index, to); }
    void trimTimelineHead(const MediaTime &to) { m_edits->trimTimelineHead(to); }
    void nudgeCut(int frames) { m_edits->nudgeCut(frames); }
    void setSpeed(float speed, const QUuid &segment) { m_edits->setSpeed(speed, segment); }
    void setSpeedForAll(float speed) { m_edits->setSpeedForAll(speed); }
    void resetAllSpeeds() { m_edits->resetAllSpeeds(); }
    // Minute trash
    void remapEditsAfterTrash(const QSet<QString> &trashedKeys, const QStringList &minuteKeys,
                              const MinuteDurations &durations)
    {
        m_edits->remapEditsAfterTrash(trashedKeys, minuteKeys, durations);
    }
    void remapEditsAfterRecovery(const QSet<QString> &insertedKeys, const QStringList &minuteKeys,
                                 const MinuteDurations &durations)
    {
        m_edits->remapEditsAfterRecovery(insertedKeys, minuteKeys, durations);
    }

    // Whether some file of the event's trash snapshot was still in the Trash when the sources were
    // read.
    bool trashFilesRemain() const { return m_sources.trashFilesRemain; }
    // Where the event's sidecar went when it could not be used as the event opened (set aside,
    // see EventSidecarStore::asideMover); empty when it was not.
    QString sidecarSetAside() const { return m_sidecarSetAside; }
    // What a read of this event's folder takes along besides its files (the sidecar and the
    // trash snapshot's files), made now on the GUI thread for a worker.
    static ViewerSources::ReadExtras readExtras(const Environment &environment, const QString &folder);

    // --- Sources ---
    // Rebuilds the players and the source-derived state for new footage of the same event.
    void loadSources(const ViewerSources &sources, std::optional<MediaTime> initialTime = std::nullopt);
    // Moves the model to the event's folder under a new name: reads it on the thread pool, then
    // reloads at the given time and resumes playback when asked. A path equal after
    // standardisation (a trailing slash, say) does nothing.
    void openFolder(const QString &folder, const MediaTime &initialTime, bool resume);
    // Writes every pending debounced save now.
    void flushPendingSaves();

    // --- What the viewer window's sheets and folder rename build from ---
    const MinuteDurations &minuteDurations() const { return m_sources.minuteDurations; }
    // Whether every minute's length is read from its files. A long folder of loose minutes opens
    // with its later minutes at their typical length until every header is read; what is stored
    // from the telemetry's times (the moments) waits for this. telemetryChanged tells when it
    // becomes true.
    bool isPlacementMeasured() const { return !m_sources.provisionalPlacement; }
    const Environment &environment() const { return m_env; }
    IAudioLanes &audioLanes() { return m_lanes; }

    // --- Audio mix (its settings, mute switches, saves and undo steps: ViewerAudioMix) ---
    ViewerAudioMix &audioMix() { return *m_audioMix; }
    const ViewerAudioMix &audioMix() const { return *m_audioMix; }
    const AudioMixSettings &audioSettings() const { return m_audioMix->settings(); }
    // The voice-over and sound-effect clip edits (ViewerAudioClips).
    ViewerAudioClips &audioClips() { return *m_audioClips; }

    // --- Audio files: waveforms, import, recording, normalisation (ViewerAudioFiles) ---
    // Made on first use, lives as long as the model; starts loading the lanes' waveforms.
    ViewerAudioFiles &audioFiles();
    // The meter, the recording, the normalising and the audio's error texts (ViewerAudioState;
    // its signals are this model's vuMeterChanged and audioStateChanged).
    ViewerAudioState &audioState() { return *m_audioState; }
    const ViewerAudioState &audioState() const { return *m_audioState; }

    // --- Event export (ViewerViewModelExport.cpp) ---
    // Writes the edit, or the configuration's In-to-Out range, to an MP4 at `path`: pauses the
    // cameras, copies what the export needs of the event at this moment and runs it off the GUI
    // thread. The handlers belong to this export alone and run on the GUI thread; `finished`
    // exactly once (none: the file is complete; a cancelled error after cancelExport). An export
    // asked for while an earlier one still runs or winds down starts once that one has ended.
    // Answers the export's number for cancelExport.
    uint64_t exportVideoWithOverlays(const QString &path, const ExportConfiguration &config,
                                     ExportRunQueue::Handlers handlers);
    void cancelExport(uint64_t exportNumber);
    bool isExportBusy() const;
    // The cameras "Choose…" of the export sheet last picked for this event (its sidecar, read from
    // the store's memory), in tile order; nullopt when none were picked.
    std::optional<QStringList> storedExportCameras() const;
    // Keeps the picked cameras with the event (the sidecar store writes them off this thread).
    void saveExportCameras(const QStringList &labels);

  signals:
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void rateChanged();
    void editSegmentsChanged();
    void activeCameraLabelChanged();
    void plateTracksChanged();
    void inPointChanged();
    void outPointChanged();
    void rippleDeleteErrorChanged();
    void minuteBoundaryTLTimesChanged();
    void undoStackChanged();
    void redoStackChanged();
    void lutStateChanged();
    void audioSettingsChanged();
    void mediaInfoChanged();
    void telemetryChanged();
    void splitMirrorPlayerChanged();
    void splitMirrorReadyChanged();
    void vuMeterChanged();
    void audioStateChanged();

  private:
    // Construction and sources (ViewerViewModel.cpp)
    // `telemetryPlacedBefore`: see ViewerTelemetry::take.
    void takeSources(const ViewerSources &sources, TelemetryTrack::Files telemetryPlacedBefore = {});
    // The sources' longest camera, else a minute per file of the camera with the most.
    void setSourceDuration(const MediaTime &d);
    void makeAudio(); // the mix, the clip edits and the audio state
    void makeEdits(); // after the rig and the audio mix, before the playback
    void restoreAudioMix();
    void observePlayers();
    void onPlayerStatus(const QString &label);
    void pollResume(Staleness::Token opening, int polls);
    // Sources placed provisionally (a long folder of loose minutes) get their measured placement
    // read on the thread pool; takeSettledPlacement() puts it in place of the provisional one at
    // the same playhead (ViewerViewModelPlacement.cpp).
    void settlePlacement();
    void takeSettledPlacement(const ViewerSources &settled);
    // The camera shown large; it serves the playback and the edits alike.
    void setActiveCameraLabel(const QString &label, bool announceSame = false) override;
    QString defaultCameraLabel() const override;

    // Playback (ViewerViewModelPlayback.cpp), the grading (ViewerViewModelLUT.cpp)
    bool musicLaneUnderPlayhead() const override;
    void gradeCamera(ICameraPlayer *player); // the active grading on one camera
    std::unique_ptr<ViewerLUTState> makeLUTState();
    std::unique_ptr<SplitMirror> makeSplitMirror();

    Environment m_env;
    NullAudioLanes m_nullLanes;
    IAudioLanes &m_lanes;

    QString m_folder;
    QString m_sidecarSetAside;
    bool m_didStartSecurityScope = false;
    ViewerSources m_sources;
    std::unique_ptr<CameraRig> m_rig;

    std::optional<MediaTime> m_pendingRestoreTime;
    int m_pendingRestoreCount = 0;
    double m_firstClipFrontTrim = 0;
    std::vector<double> m_minuteBoundarySourceTimes;
    std::vector<double> m_minuteBoundaryTLTimes;
    QString m_activeCameraLabel = QStringLiteral("Front");
    bool m_markingPlates = false;

    ViewerTelemetry m_telemetry;

    std::unique_ptr<ViewerLUTState> m_lutState;

    std::unique_ptr<ViewerAudioMix> m_audioMix;
    std::unique_ptr<ViewerAudioClips> m_audioClips; // edits m_audioMix
    std::unique_ptr<ViewerAudioState> m_audioState;
    // The edit, made after the rig and the audio mix it borrows.
    std::unique_ptr<ViewerEdits> m_edits;

    Staleness m_opens; // a newer openFolder voids an older one's read
    Staleness m_placements; // new sources void the measured placement of older ones
    // Raised when the placement being read is no longer wanted (new sources, the model's end).
    std::shared_ptr<std::atomic<bool>> m_placementCancel;
    std::set<uint64_t> m_readyItems; // items whose readiness was handled

    // Playback, made after the rig and the edits it borrows, gone before them.
    std::unique_ptr<PlaybackSession> m_playback;
    SegmentThumbnails m_thumbnails{m_env.pools.general()};
    std::unique_ptr<SplitMirror> m_splitMirror = makeSplitMirror();
    std::shared_ptr<ViewerAudioFiles> m_audioFiles; // near the end: goes early, while the model still stands
    // Event export: last, so a running export is stopped before anything it was given from goes.
    std::unique_ptr<ExportRunQueue> m_exports;
};
