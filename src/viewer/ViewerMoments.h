#pragma once

// moc cannot parse the C++20 headers below the detector's; it needs none of its types.
#ifndef Q_MOC_RUN
#include "library/MomentIndex.h"
#include "telemetry/MomentDetector.h"
#endif

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class UserDefaults;

// The moments of the event a viewer shows, as the user's moment settings filter them.
//
// They come from the library's moment cache when its entry still holds the event's files, else
// they are found (the telemetry decoded) and the cache entry written: either way off the GUI
// thread, through a MomentIndex of this one event. A change of the moment settings filters them
// again at once. Nothing is known (an empty list) until the work is done. GUI thread only.
class ViewerMoments : public QObject
{
    Q_OBJECT

  public:
    // `index` empty: the index over the user's cache and the worker pool.
    ViewerMoments(const QString &eventFolder, UserDefaults &defaults, MomentIndex::Dependencies index = {},
                  QObject *parent = nullptr);
    ~ViewerMoments() override;

    // The event's folder changed (a folder rename): its moments are looked up again.
    void setEventFolder(const QString &eventFolder);
    QString eventFolder() const { return m_folder; }

    // Whether the event's moments are known yet.
    bool isKnown() const;
    // The moments shown, in time order (by peak, source seconds).
    const std::vector<Moment> &moments() const { return m_shown; }

  signals:
    void changed();

  private:
    void refilter();

    QString m_folder;
    UserDefaults &m_defaults;
    std::unique_ptr<MomentIndex> m_index;
    std::vector<Moment> m_shown;
};
