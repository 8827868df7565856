#pragma once

#ifndef Q_MOC_RUN
#include "model/AudioMixSettings.h"
#include "model/EditSegmentStore.h"
#include "model/InOutPointStore.h"
#include "model/MinuteDurations.h"
#include "model/PlateTrackStore.h"
#include "model/TrashUndoStore.h"
#include "platform/MediaTime.h"
#include "viewer/EditState.h"
#include "viewer/UndoHistory.h"
#endif
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

class CameraRig;
class EventSidecarStore;
class PlaybackSession;
class UndoCoordinator;
class UserDefaults;
class ViewerAudioMix;
struct ViewerSources;

// The edit of the open event and its history: the EditState (segments, In and Out, blur tracks,
// the source's length) and the edit's duration, the stores that keep it with the event, and the
// undo and redo stacks. Each edit is one step: the undo entry of what it replaces (with the audio
// mix's pending change recorded first, so steps stay in order), the new state, the duration and
// the minute marks, the signals, the save. The decisions themselves are the pure functions of
// SegmentEdits, CutEdits, SpeedEdits, RippleDelete and TrashRemap.
//
// Segments and blur tracks are saved half a second after their last change, In and Out at once
// (or at the end of a hold, see holdInOutSaves); flushSaves() writes what is pending. An edit of
// the segments tells the playback, which leaves a replay the edit changed under the playhead.
//
// Main thread only. Everything in Parts is borrowed and outlives the edits; the playback is
// reached through the host, as it is made after the edits it borrows.
class ViewerEdits : public QObject
{
    Q_OBJECT

  public:
    // What the edits ask of the model that owns them.
    class Host
    {
      public:
        // The event's folder, where the stores write (a rename moves it).
        virtual QString folderURL() const = 0;
        // The transport: its playhead, seeks and the replay under the playhead.
        virtual PlaybackSession &playback() = 0;
        virtual const PlaybackSession &playback() const = 0;
        // The camera shown large.
        virtual QString activeCameraLabel() const = 0;
        virtual void setActiveCameraLabel(const QString &label, bool announceSame = false) = 0;
        // The camera an event without an edit starts on.
        virtual QString defaultCameraLabel() const = 0;
        // The timeline's minute marks, after a change of the segments.
        virtual void updateMinuteBoundaryTLTimes() = 0;

      protected:
        ~Host() = default;
    };
    struct Parts {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        Scheduler &scheduler;
        double saveDelay; // seconds from the last change of segments or blur tracks to their save
        ViewerAudioMix &audioMix;
        const CameraRig &rig; // the cameras' frame rates and lengths, for the nudge
        Host &host;
    };

    explicit ViewerEdits(Parts parts, QObject *parent = nullptr);
    ~ViewerEdits() override;

    // --- State ---
    const EditState &state() const { return m_edit; }
    // The edit's length on the timeline; the reference stays valid for the object's life.
    const MediaTime &duration() const { return m_duration; }
    QString rippleDeleteError() const { return m_rippleDeleteError; }
    const std::vector<UndoEntry> &undoStack() const { return m_history.undoStack(); }
    const std::vector<UndoEntry> &redoStack() const { return m_history.redoStack(); }
    // The segment under the playhead; none without segments.
    std::optional<EditSegment> currentSegment() const;
    // Whether the playhead stands on a cut (within 67 ms).
    bool isPlayheadOnCut() const;

    // --- The source and the stored edit (the model's opening and reloads) ---
    // Sets the source's length only; recomputeDuration() publishes what it changes.
    void setSourceDuration(const MediaTime &duration) { m_edit.sourceDuration = duration; }
    void recomputeDuration();
    // At the event's open: the stored segments (else one open segment on `camera`), In and Out
    // (taken without a save when the event's record was set aside), the blur tracks (as cleaned
    // on the worker when the store still holds the record read there). Answers the camera the
    // edit starts on.
    QString restore(const ViewerSources &sources, const QString &camera);
    // Shows the edit the store holds now (another program's merged in), without an undo step.
    void reloadStored();
    // At the open of the event: finishes a trash that stopped half way (its files were settled
    // on the worker that read the sources) and carries the stored edit over to the shorter event
    // when a trash's remap never reached the disk.
    void settleInterruptedTrash(const ViewerSources &sources);
    // Once every trashed minute is present again and none of the snapshot's files is still in
    // the Trash (found on the worker that read the sources): gives the edit from before the
    // trash back, or, when the user changed the edit since the latest trash, carries that edit
    // over to the minutes that came back; then drops the snapshot.
    void restoreTrashUndoIfRecovered(const ViewerSources &sources);
    // Writes the pending saves of segments, blur tracks, In and Out now.
    void flushSaves();

    // --- In and Out (plain setters: store and save both at once, no undo) ---
    void assignInPoint(const std::optional<MediaTime> &time);
    void assignOutPoint(const std::optional<MediaTime> &time);
    // While held (a drag of the In or Out point runs), the setters above still change the points
    // at once but write them to the stores only when the hold is released (or pending saves are
    // flushed): one write per gesture instead of one per pointer move.
    void holdInOutSaves(bool hold);
    bool inOutSavesHeld() const { return m_holdInOutSaves; }

    // --- Undo ---
    void undo();
    void redo();
    void pushSegmentsUndo();
    void pushInOutUndo();
    // One step that gives the audio mix `before` back (the mix records its own changes).
    void recordAudioUndo(const AudioMixSettings &before);
    // Entries recorded before hold times of the footage as it was: a reload drops them.
    void clearHistory();
    // Makes the Edit menu's Undo and Redo act on these edits: the flags follow whenever a stack
    // turns empty or non-empty, and the actions call undo() and redo() while the edits live.
    void bindUndoCoordinator(UndoCoordinator &coordinator);

    // --- Segment edits (ViewerEditsActions.cpp) ---
    void resetEdits();
    void splitAtPlayhead();
    void switchCamera(const QString &label);
    void setCamera(const QString &label, const QUuid &segment);
    void createDefaultSegmentIfNeeded();
    void insertReplaySegment(const QString &camera, const MediaTime &from, const MediaTime &to, float speed);
    void deleteSegment(const QUuid &id);
    void jumpToPreviousCut();
    void jumpToNextCut();
    // Live drags write segments without undo; the drag's begin recorded one step.
    void setEditSegments(const std::vector<EditSegment> &segments);

    // --- In, Out and plates (ViewerEditsActions.cpp) ---
    void setInPoint(const std::optional<MediaTime> &time);
    void setOutPoint(const std::optional<MediaTime> &time);
    void clearInOut();
    void setPlateTracks(const std::vector<PlateTrack> &tracks);
    void deletePlateTrack(const QUuid &id);
    void removeAllPlateTracks();

    // --- Ripple, cuts, speeds (ViewerEditsActions.cpp) ---
    void setRippleDeleteError(const QString &message);
    void rippleDelete();
    void moveCut(int index, const MediaTime &to);
    void trimTimelineHead(const MediaTime &to);
    void nudgeCut(int frames);
    void setSpeed(float speed, const QUuid &segment);
    void setSpeedForAll(float speed);
    void resetAllSpeeds();

    // --- Minute trash (ViewerEditsTrash.cpp) ---
    void remapEditsAfterTrash(const QSet<QString> &trashedKeys, const QStringList &minuteKeys,
                              const MinuteDurations &durations);
    // Some trashed minutes came back, not all: the edit, made on the event without them, is
    // carried over to the event of `minuteKeys` that holds `insertedKeys` again.
    void remapEditsAfterRecovery(const QSet<QString> &insertedKeys, const QStringList &minuteKeys,
                                 const MinuteDurations &durations);

  signals:
    void editSegmentsChanged();
    void plateTracksChanged();
    void inPointChanged();
    void outPointChanged();
    void durationChanged();
    void rippleDeleteErrorChanged();
    void undoStackChanged();
    void redoStackChanged();

  private:
    MediaTime playhead() const;
    QString folder() const { return m_host.folderURL(); }
    // The steps every edit ends with (ViewerEdits.cpp)
    void commitSegments(std::vector<EditSegment> segments);
    void commitPlates(std::vector<PlateTrack> tracks);
    // One undo step for a change of speeds: the blur tracks, the playhead (when given, before the
    // segments, so a replay under it is followed), the segments, In and Out.
    void commitSpeeds(EditState next, std::optional<MediaTime> newPlayhead);
    // A remapped edit in place of the current one, saved as the edit's changes are.
    void commitRemap(const EditState &next);
    // Replaces the edit (segments, points, blur tracks) and writes it at once.
    void replaceEditNow(const EditState &next);
    // Writes the In and Out points now, or once the hold on their saves ends.
    void saveInOut();
    void saveSegmentsSoon();
    // Undo
    UndoEntry captureEntry(UndoEntry::Kind kind) const;
    void pushEntry(UndoEntry::Kind kind);
    void pushUndoSegments(bool withPlates);
    void applyUndoEntry(bool fromUndo);
    void notifyStacks();
    void installUndoActions();

    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
    ViewerAudioMix &m_audioMix;
    const CameraRig &m_rig;
    Host &m_host;
    EditSegmentStore m_segmentStore;
    InOutPointStore m_inOutStore;
    PlateTrackStore m_plateStore;
    TrashUndoStore m_trashStore;

    EditState m_edit;
    MediaTime m_duration = MediaTime::zero();
    QString m_rippleDeleteError;
    Debouncer m_segmentsSave;
    Debouncer m_platesSave;
    bool m_holdInOutSaves = false;
    bool m_inOutSavePending = false;

    UndoHistory m_history;
    QPointer<UndoCoordinator> m_undoCoordinator;
    bool m_undoWasEmpty = true;
    bool m_redoWasEmpty = true;
};
