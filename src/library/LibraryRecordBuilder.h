#pragma once

#include "library/ClipFolder.h"
#include "model/ClipModel.h"
// moc cannot parse the JSON library's C++20 headers; it needs none of the sidecar's types.
#ifndef Q_MOC_RUN
#include "model/EventSidecar.h"
#endif

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class EventSidecarStore;
class QThreadPool;
class UserDefaults;
class VolumeLayout;

// The records of event folders (ClipModel), built off the GUI thread. Each record reads its
// folder (the listing, "event.json", a camera file) and the event's sidecar for its custom name:
// a few milliseconds on a slow drive, so never on the GUI thread, however few they are.
//
// Threads: made and asked on the GUI thread. The Work it hands out runs on any one thread at a
// time and touches no store; it reads on that thread and on up to kThreads - 1 idle threads of
// the pool this builder is handed, side by side (fanout::run: a busy pool leaves the reads to the
// calling thread, so a work running on that pool never waits for jobs queued behind it). What it
// read of the sidecars goes into the sidecar store's cache on the GUI thread (adopt()).
class LibraryRecordBuilder
{
  public:
    static constexpr int kThreads = 4;

    // The sidecars a work read, by event key (nullopt: the event has none).
    using Sidecars = QHash<QString, std::optional<EventSidecar>>;
    struct Records {
        QList<ClipModel> clips;
        Sidecars sidecars;
    };
    // The records of `folders` in their order, one per standardized path, each with the custom
    // name its sidecar (or the older defaults entry) holds; nullopt once `stop` is set, which is
    // looked at between slices of a few dozen folders.
    using Work = std::function<std::optional<Records>(const QList<ClipFolder> &folders,
                                                      const std::atomic<bool> &stop)>;

    // All four must outlive this object and the works it hands out.
    LibraryRecordBuilder(UserDefaults &defaults, EventSidecarStore &sidecar, const VolumeLayout &volumes,
                         QThreadPool &pool);

    // A work holding the custom names of the older defaults entry as they are now.
    Work work() const;
    // Takes the sidecars a work read into the sidecar store's cache: the lists built from the
    // records read memory rather than the disk.
    void adopt(const Sidecars &sidecars) const;

  private:
    using CustomNames = QHash<QString, std::optional<QString>>;
    using NameReader = std::function<CustomNames(const QList<ClipFolder> &, Sidecars &)>;

    // Reads each folder's custom name from its sidecar (and the older defaults entry), filling
    // `sidecars` with the sidecars it read; safe to call from several threads at once.
    NameReader customNameReader() const;
    static std::optional<Records> build(const QList<ClipFolder> &folders, const NameReader &readNames,
                                        const VolumeLayout &volumes, QThreadPool &pool,
                                        const std::atomic<bool> &stop);
    static QList<ClipModel> buildClipList(const QList<ClipFolder> &folders, const CustomNames &customNames,
                                          const VolumeLayout &volumes);

    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
    const VolumeLayout &m_volumes;
    QThreadPool &m_pool;
};
