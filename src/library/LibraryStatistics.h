#pragma once

#include "library/BackgroundExecutor.h"
#include "library/EventLength.h"
#include "library/LibraryRowCaches.h"
#include "library/StopFlag.h"
#include "model/ClipModel.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class LibraryEventList;

// The events' lengths, sizes and "event.json" metadata in the row caches, and the check for
// event folders that vanished.
//
// Each refresh measures every listed event's folder in the background and replaces its cache
// with the result on the GUI thread; offline, detached and unmeasurable events keep their last
// value. A result that arrives after a newer refresh of the same cache began is dropped.
//
// Threads: GUI thread. The folder reads run through the `run` executor given (the library's
// statistics executor); the steps they return run on the GUI thread while the library lives.
class LibraryStatistics
{
  public:
    LibraryStatistics(LibraryEventList &list, LibraryRowCaches &caches, BackgroundExecutor run);
    // Stops the measurements in flight between events.
    ~LibraryStatistics();
    LibraryStatistics(const LibraryStatistics &) = delete;
    LibraryStatistics &operator=(const LibraryStatistics &) = delete;

    // Lengths come in two steps: first the estimate from the camera files' names (a minute for
    // every minute named), then, a few events at a time, the length the viewer measures from the
    // files' headers (eventlength::measure); a measured length is kept while its event's files
    // stay the same, so a later refresh shows it at once.
    void refreshEventDurations();
    void refreshEventSizes();
    // Synchronous: adds or replaces the metadata of every event that carries one.
    void refreshEventMetadataCache();
    // Tests in the background whether the reachable events' folders still exist and marks the
    // vanished ones offline and moved. A result that arrives after a newer check or a reload
    // began is dropped.
    void refreshMissingEventFolders();

    // Row-cache reads.
    std::optional<double> eventDuration(const ClipModel &clip) const;
    std::optional<int64_t> eventSize(const ClipModel &clip) const;
    // The record's own metadata when it carries one, else the last one cached.
    std::optional<EventMetadata> eventMetadata(const ClipModel &clip) const;

  private:
    // An event whose length is still the estimate: measured in the second step of a refresh.
    struct UnmeasuredLength {
        QString key;
        QString folder;
        QByteArray signature; // of the files the estimate saw
    };
    template <typename Cache, typename Measure>
    void scheduleStatRefresh(const Cache &cache, uint64_t &generation, StopFlag &run, Measure measure);
    // Measures the first few of `queue` in the background, stores them and goes on with the rest,
    // while the refresh `ticket` is the newest and `stop` is not set.
    void measureEventLengths(std::vector<UnmeasuredLength> queue, uint64_t ticket, StopFlag stop);

    LibraryEventList &m_list;
    LibraryRowCaches &m_caches;
    BackgroundExecutor m_run;
    uint64_t m_durationRefreshGeneration = 0;                // raised by every refresh of its cache
    QHash<QString, eventlength::Measured> m_measuredLengths; // by event key; listed events only
    uint64_t m_sizeRefreshGeneration = 0;
    uint64_t m_missingCheckGeneration = 0;
    StopFlag m_durationRun, m_sizeRun, m_missingCheckRun;
};
