#pragma once

#include "platform/GuardedCall.h"
#include "platform/MediaTime.h"
#include "viewer/ExportError.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class ReverseGeocoder;
struct CameraSources;
struct EventExportInputs;
struct ExportConfiguration;

// One event export, from the edit to a finished MP4. start() returns at once; everything that
// reads or writes media (file maps, slices, map snapshots, the encode loop) runs on a worker
// thread of its own. Progress, status and the outcome arrive as signals on this object's
// thread, through guarded posts, so a destroyed export never receives them.
//
// One object runs one export: start() refuses while it runs, and isRunning() stays true until
// the worker has ended and finished() is emitted, so the next export can only begin after this
// one has wound down. The destructor cancels and returns at once: the worker, which owns what
// it works on, stops within a step (it reads the cancel flag between the files it probes, the
// map snapshots, while an address is awaited, and between the frames it encodes), removes its
// temporary file and ends on its own (see detachedthread).
class EventExport : public QObject
{
    Q_OBJECT

  public:
    explicit EventExport(QObject *parent = nullptr);
    ~EventExport() override;

    bool start(const EventExportInputs &inputs, const ExportConfiguration &config, const QString &outputPath);
    // Asks the worker to stop; it notices within one video frame and the file is not written.
    void cancel();
    bool isRunning() const { return m_running; }

    // A geocoder for the map addresses (none: no addresses). Not owned; must outlive the export's
    // worker and be usable from the worker thread. Each answer is waited for there (the worker's event
    // loop runs meanwhile), so it may come at once, later on that thread, or from another.
    void setGeocoder(ReverseGeocoder *geocoder) { m_geocoder = geocoder; }

    // After a finished() without error: what the user should know about the file, one line
    // each, or empty: the clips that could not be read (also camera files that could not be
    // read and stand as missing minutes), camera files whose own length was set aside
    // (CameraSources::OddLength), the frames of the range that could not be read (counted from
    // what each minute should hold at the event's rate), for a pass-through export, the
    // copied pictures that did not decode when checked, and, for a mosaic, the camera files its
    // tiles could not show (wholly or in part) and how many camera pictures are missing for it
    // (MosaicRenderPipeline::Outcome).
    QString report() const { return m_report; }

  signals:
    void progressChanged(double progress);
    void statusChanged(const QString &status);
    // No error: the file is complete at the output path.
    void finished(const std::optional<ExportError> &error);

  private:
    struct Job; // what the worker of one export owns and shares with this object

    guarded::Route m_back;      // made on this object's thread; the worker reports through it
    std::shared_ptr<Job> m_job; // the running export's, until it has finished
    bool m_running = false;
    ReverseGeocoder *m_geocoder = nullptr;
    QString m_report; // the finished export's, handed over with finished()
};

// The range an export covers on the edit timeline: the In point (else its start) to the Out point
// (else its end), each held to the timeline, since points read from a sidecar may lie anywhere
// (a damaged one far before the start or after the end). Unchanged without a known length.
std::pair<MediaTime, MediaTime> exportRange(const std::optional<MediaTime> &inPoint,
                                            const std::optional<MediaTime> &outPoint,
                                            const MediaTime &timelineDuration);

// The event's start time in seconds since 1970 (local time zone), from the first camera file's
// name by plain order, else from the folder name; none when neither holds a date.
std::optional<double> exportEventStart(const CameraSources &sources, const QString &folder);
