#pragma once

#include "model/CameraSources.h"
#include "model/CompositionLayout.h"
#include "model/EventSidecar.h"
#include "model/MinuteDurations.h"
#include "model/TrashUndoSnapshot.h"
#include "platform/MediaTime.h"
#include "telemetry/TelemetrySample.h"
#include "viewer/MinuteTrash.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QThreadPool;

// Everything the viewer needs to know about an event folder's files before it can show it:
// the camera files per minute, the minute durations, the decoded telemetry, each camera's
// composition and what the camera files' headers say. Reading it opens every minute file, so
// it is made on a worker (readAsync) and handed to the viewer model on the GUI thread.
// Plain value; safe to copy between threads.
struct ViewerSources {
    QString folder;
    CameraSources cameraSources;
    MinuteDurations minuteDurations;
    std::vector<TelemetrySample> telemetry;
    // The telemetry was left undecoded (ReadExtras::deferTelemetry): `telemetry` is empty and the
    // viewer model decodes it as it goes (TelemetryFeed).
    bool telemetryDeferred = false;
    // The minutes after the first few are placed by estimate, their files' headers unread
    // (MinutePlacement: a long folder of loose minutes); settle() gives the measured placement.
    bool provisionalPlacement = false;
    // The longest camera's files added up (timescale 600); zero when none has a readable length.
    // Placed provisionally: the longest composition's length.
    MediaTime longestCameraDuration = MediaTime(0, 600);
    double firstClipFrontTrim = 0;
    std::vector<double> minuteBoundarySourceTimes;
    // One composition per camera that has at least one minute file.
    std::map<QString, std::shared_ptr<const CompositionLayout>> compositions;
    // Nominal frame rate of each camera's first readable file (only rates above 0), and the
    // first positive picture size among the cameras in label order (empty when none).
    std::map<QString, float> frameRates;
    QSizeF videoSize;
    // Each camera's own picture size, from its first readable file: cameras of one event may
    // differ in size and shape.
    std::map<QString, QSizeF> videoSizes;

    // What the event's own records say, read on the same worker when asked for (ReadExtras): the
    // event's sidecar record (the outer optional is set when it was read; the inner one is empty
    // when the folder has no usable file), and whether some file of the event's trash snapshot
    // is still in the Trash.
    std::optional<std::optional<EventSidecar>> sidecarRecord;
    // The record's blur tracks with their keyframes cleaned of near-duplicates (as the plate
    // store's load gives them), cleaned here rather than on the receiver's thread; set when the
    // record holds tracks.
    std::optional<std::vector<PlateTrack>> cleanedPlateTracks;
    bool trashFilesRemain = false;
    // A trash of the event that stopped half way (the program was killed), settled before the
    // folder was read (ReadExtras::settleTrash): the minutes that went, with their paths. The
    // model finishes it (snapshot, edit) on its thread.
    std::optional<minutetrash::TrashOutcome> settledTrash;
    // A recovery of the event that stopped half way, finished before the folder was read (the
    // same way): what came back. The model ends its journal on its thread.
    std::optional<minutetrash::RecoverOutcome> settledRecovery;
    // Where the event's sidecar went when it could not be used and was set aside (empty when not).
    QString sidecarSetAside;

    // What to read besides the files: a sidecar reader that may run on any thread
    // (EventSidecarStore::snapshotReader), the step that sets an unusable sidecar aside before
    // it is read (EventSidecarStore::asideMover; editing only), and the event's stored trash
    // snapshot.
    struct ReadExtras {
        std::function<std::optional<EventSidecar>(const QString &folder)> sidecarReader;
        std::function<QString(const QString &folder)> sidecarAside;
        std::optional<TrashUndoSnapshot> trashSnapshot;
        // Settle the snapshot's trash or recovery if it stopped half way; `trashRunsHere`: a
        // trash or recovery of the event runs in this process (so a journal of this process is
        // not stopped).
        bool settleTrash = false;
        bool trashRunsHere = false;
        // Leave the telemetry to the viewer model, which decodes it while the picture shows.
        bool deferTelemetry = false;
        // Place a long folder's later minutes provisionally (see read()); the receiver settles
        // them (settle()) while the picture shows.
        bool placeProvisionally = false;
    };

    // Blocks on file access; any thread. An unreadable folder gives empty sources. The camera
    // files' headers are read on a few workers at once (this thread and `pool`'s idle ones):
    // every file's, or, with ReadExtras::placeProvisionally, for a long folder
    // (MinutePlacement::opensProvisionally) those of its first few minutes only, the rest placed
    // provisionally.
    static ViewerSources read(const QString &folder, QThreadPool &pool, const ReadExtras &extras);
    static ViewerSources read(const QString &folder, QThreadPool &pool);
    // The sources with the measured placement: every camera file's header read (on this thread
    // and `pool`'s idle ones), the minute durations and everything placed by them worked out
    // again; the rest as given. Sources placed in full come back as they are. Blocks on file
    // access; any thread; `cancel`, when raised, ends the work early with the sources as given.
    static ViewerSources settle(const ViewerSources &sources, QThreadPool &pool,
                                const std::atomic<bool> *cancel = nullptr);
    // Reads on `pool` and hands the result to `done` on the receiver's thread, only while the
    // receiver lives.
    static void readAsync(const QString &folder, QThreadPool &pool, QObject *receiver,
                          std::function<void(ViewerSources)> done, ReadExtras extras);
    static void readAsync(const QString &folder, QThreadPool &pool, QObject *receiver,
                          std::function<void(ViewerSources)> done);
    // The composition-free part of read() for sources already resolved (the tests' fixtures).
    static ViewerSources fromCameraSources(const QString &folder, const CameraSources &sources,
                                           const MinuteDurations &durations,
                                           std::vector<TelemetrySample> telemetry);

  private:
    // Fills in what the minute durations place: every file measured, or only those of the first
    // `measuredMinutes` minutes (the rest placed provisionally).
    void place(const MinuteDurations &durations, int measuredMinutes);
};
