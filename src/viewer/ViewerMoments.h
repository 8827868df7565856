#pragma once

// moc cannot parse the C++20 headers below the detector's; it needs none of its types.
#ifndef Q_MOC_RUN
#include "model/MinuteDurations.h"
#include "telemetry/MomentDetector.h"
#include "telemetry/TelemetryTrack.h"
#endif

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QThreadPool;
class UserDefaults;

// The moments of the event a viewer shows, as the user's moment settings filter them.
//
// They come from the library's moment cache when its entry still holds the event's files; else
// they are found in the telemetry the viewer decoded (handed in by telemetryComplete, never
// decoded a second time) and the cache entry is written. The cache is read and the moments found
// off the GUI thread. A change of the moment settings filters them again at once. Nothing is
// known (an empty list) until the work is done. GUI thread only.
class ViewerMoments : public QObject
{
    Q_OBJECT

  public:
    // `cacheFolder` empty: the user's cache. The cache is read and the moments found on `pool`,
    // which outlives this object.
    ViewerMoments(const QString &eventFolder, UserDefaults &defaults, QThreadPool &pool,
                  QString cacheFolder = {}, QObject *parent = nullptr);
    ~ViewerMoments() override;

    // The event's folder changed (a folder rename): its moments are looked up again.
    void setEventFolder(const QString &eventFolder);
    QString eventFolder() const { return m_folder; }
    // The event's whole telemetry, every file decoded, and the minute lengths that placed it (the
    // folder is not listed nor the headers read again: the track knows its files): what the
    // moments are found in when the cache has none (the files a long event's track let go are
    // decoded again on the worker and the pool's idle threads, several at once). Held
    // (the parts are shared, not copied) only until the folder's moments are known; a rename lets
    // it go, and the telemetry of the folder read again is handed in.
    void telemetryComplete(const TelemetryTrack &track, const MinuteDurations &minuteDurations);

    // Whether the event's moments are known yet.
    bool isKnown() const { return m_all.has_value(); }
    // The moments shown, in time order (by peak, source seconds).
    const std::vector<Moment> &moments() const { return m_shown; }

  signals:
    void changed();

  private:
    void lookUp();
    void findInTrack();
    void take(std::vector<Moment> all);
    void refilter();

    QString m_folder;
    UserDefaults &m_defaults;
    QThreadPool &m_pool;
    QString m_cacheFolder;
    std::optional<TelemetryTrack> m_track; // of m_folder, while its moments are still to find
    MinuteDurations m_trackDurations;      // what placed m_track
    bool m_current = false;                // the moments of m_folder are known
    // The cache had no entry for these files (their fingerprint): found in the track once it
    // is in.
    std::optional<QByteArray> m_missing;
    bool m_finding = false;
    unsigned m_generation = 0; // of the folder's look-up; older results are dropped
    std::optional<std::vector<Moment>> m_all;
    std::vector<Moment> m_shown;
};
