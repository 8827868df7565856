#pragma once

// moc cannot parse the C++20 headers below the detector's; it needs none of its types.
#ifndef Q_MOC_RUN
#include "telemetry/MomentDetector.h"
#endif

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The stored moments of one event, kept in the user's cache folder (never in the event folder).
//
// An entry is valid for the fingerprint it was found with: the front camera files' paths, sizes
// and modification times and the detector's version. Moments are stored as found at the most
// sensitive setting, so one entry serves every sensitivity (MomentPreferences::filter).
namespace momentcache
{

// "$XDG_CACHE_HOME/vantorel-pro/moments" (or ~/.cache/...).
QString defaultFolder();
// The fingerprint of an event folder's front files as they are now; stats the files.
QByteArray fingerprint(const QString &eventFolder);
// The entry's file for an event folder (its name does not reveal the path).
QString entryPath(const QString &cacheFolder, const QString &eventFolder);
// The stored moments when the entry exists, is readable and holds this fingerprint.
std::optional<std::vector<Moment>> read(const QString &cacheFolder, const QString &eventFolder,
                                        const QByteArray &fingerprint);
// Replaces the entry (a rename, never half written; not synced: a lost entry is found again); false (and the
// reason) when it cannot be written.
bool write(const QString &cacheFolder, const QString &eventFolder, const QByteArray &fingerprint,
           const std::vector<Moment> &moments, QString *reason = nullptr);

} // namespace momentcache

class QThreadPool;

// The library's index of moments: finds the moments of its events in the background, keeps them
// in the cache and tells the windows as each event is known.
//
// Work runs on the program's general pool (below the GUI thread's priority, behind the pool's
// other jobs), two events at a time at most, new events first, then the rest in the order given. An event
// whose front files are unchanged since its entry was written is read from the cache without decoding; a
// changed or added file redoes that event only. Nothing is written into event folders.
//
// GUI-thread object; results come back to it through its event loop.
class MomentIndex : public QObject
{
    Q_OBJECT

  public:
    // What one event's work found; decoded is false when the cache answered.
    struct Result {
        std::vector<Moment> moments;
        bool decoded = false;
    };
    using Work = std::function<Result()>;
    using Done = std::function<void(Result)>;
    // Runs work off the GUI thread and hands its result to done on the GUI thread, exactly once.
    using Executor = std::function<void(Work, Done)>;

    struct Dependencies {
        QString cacheFolder;                                        // empty: momentcache::defaultFolder()
        Executor executor;                                          // empty: the pool given
        std::function<std::vector<Moment>(const QString &)> finder; // empty: the event's files
    };

    // `pool`: the program's general pool, where the work runs unless an executor is given.
    explicit MomentIndex(QThreadPool &pool, Dependencies dependencies = {}, QObject *parent = nullptr);
    ~MomentIndex() override;

    // The events the library lists now: `first` (new ones) ahead of the rest. Events no longer
    // listed are forgotten. With recheck, every listed event is checked against its files again
    // (a changed file is found anew; what is known stays shown meanwhile); without, only events
    // not known yet are added to the work.
    void update(const QStringList &eventFolders, const QSet<QString> &first = {}, bool recheck = true);

    // The moments known for an event, at the most sensitive setting; none until its work is done.
    const std::vector<Moment> *moments(const QString &eventFolder) const;
    // The moments the user's preferences show; empty until known.
    std::vector<Moment> moments(const QString &eventFolder, const MomentPreferences &preferences) const;

    bool isWorking() const { return m_total > 0 && m_done < m_total; }
    // The pass in progress: events checked of those listed ("Finding moments… N of M").
    int doneCount() const { return m_done; }
    int totalCount() const { return m_total; }
    // Events whose telemetry was decoded since this index was made (the cache did not answer).
    int decodedCount() const { return m_decoded; }

    // The thresholds stored lists are found with (the most sensitive setting).
    static MomentThresholds storedThresholds();

  signals:
    void momentsChanged(const QString &eventFolder);
    void progressChanged();

  private:
    void startNext();
    void startOne(const QString &folder);
    // Two events at a time: while one event's result travels to the GUI thread and the next job
    // waits for a thread, the other is being decoded, so the pool is never idle between events
    // (on a busy machine each of those hand-overs waits for a core: with one event at a time they
    // cost a first index more than all its other work beyond the decoding). The pool's other jobs
    // (thumbnails, sidecars) are queued ahead of the index's and never wait for more than the end
    // of one decode, on a machine of two cores too.
    static constexpr qsizetype kEventsInFlight = 2;

    QString m_cacheFolder;
    Executor m_executor;
    std::function<std::vector<Moment>(const QString &)> m_finder;
    QHash<QString, std::vector<Moment>> m_known;
    std::deque<QString> m_queue;
    QSet<QString> m_listed;
    QSet<QString> m_inFlight;
    int m_done = 0;
    int m_total = 0;
    int m_decoded = 0;
};
