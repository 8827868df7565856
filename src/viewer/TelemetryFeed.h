#pragma once

#ifndef Q_MOC_RUN
#include "model/MinuteDurations.h"
#include "telemetry/TelemetryLoader.h"
#include "telemetry/TelemetryTrack.h"
#endif

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QThreadPool;

// Decodes an open event's telemetry file by file off the GUI thread, the files nearest the
// playhead first and the rest after them, and fills in a TelemetryTrack as each file's samples
// are handed back: the picture never waits for the telemetry, and the overlay, the route and the
// moments fill in as it arrives.
//
// The track holds the records of the files near the playhead only (its limits: by default
// kResidentSamples, about 64 MB): past that the farthest are let go as others arrive, and a file
// let go is decoded again when the playhead comes near it. A shorter event is held whole.
//
// GUI thread only. A few files are decoded at a time; results of a feed that is gone are
// dropped. The runner decides where a job runs (onPool(): a pool, ahead of its other work;
// tests keep jobs and run them when they choose).
class TelemetryFeed : public QObject
{
    Q_OBJECT

  public:
    using Runner = std::function<void(std::function<void()> job)>;
    // Files decoded at once.
    static constexpr size_t kInFlight = 3;
    // About how many times a fill tells of arrivals besides the file under the playhead and the
    // last file: a day or a week of files would otherwise redraw the route thousands of times.
    static constexpr size_t kArrivalsPerFill = 32;
    // Whether the arrival of a file is told: the file under the playhead, the last file, and
    // every (files / kArrivalsPerFill)-th file held (every file of a short event).
    static bool tellsArrival(size_t heldFiles, size_t files, bool underPlayhead);
    // Samples whose records the track holds at most (two million: about half an hour of a
    // week's files around the playhead).
    static constexpr size_t kResidentSamples = 2'000'000;

    // Runs each job on `pool` ahead of the pool's other work: a few short jobs at a time, which
    // the overlay waits on.
    static Runner onPool(QThreadPool &pool);

    TelemetryFeed(const QString &folder, MinuteDurations durations, Runner runner,
                  TelemetryTrack::Limits limits = {kResidentSamples}, QObject *parent = nullptr);
    ~TelemetryFeed() override;

    // Places the files on a worker, then decodes them: the folder's front files from their
    // headers, or, given the same files as placed before by other minute durations (a long
    // event's placement measured after it was shown), from what those placements read
    // (TelemetryLoader::placeAgain: the folder is not listed and no header is read).
    void start(TelemetryTrack::Files placedBefore = {});
    // The source second the viewer shows: the next files decoded are those nearest to it, and
    // files let go near it are decoded again.
    void setPlayhead(double sourceSeconds);
    const TelemetryTrack &track() const { return m_track; }
    // Whether the files were placed and every one was decoded (not necessarily still held).
    bool isComplete() const { return m_placed && m_track.isComplete(); }

  signals:
    // The track holds more samples (at most once per turn of the event loop; see tellsArrival).
    void arrived();

  private:
    void place(std::vector<TelemetryLoader::FilePlacement> placements);
    void pump();
    // The file to decode next, nearest to the playhead, not held, not in flight: never decoded,
    // or let go and near the playhead (TelemetryTrack::nearFiles).
    std::optional<size_t> nextFile() const;
    bool isUnderPlayhead(size_t file) const;
    void take(size_t file, std::vector<TelemetrySample> samples);

    QString m_folder;
    MinuteDurations m_durations;
    Runner m_runner;
    TelemetryTrack::Limits m_limits;
    bool m_placed = false;
    TelemetryTrack m_track;
    std::set<size_t> m_inFlight;
    double m_playhead = 0;
    bool m_arrivalPosted = false;
};
