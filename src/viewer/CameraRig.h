#pragma once

// moc cannot parse the C++20 headers the model's types use; it needs none of them.
#ifndef Q_MOC_RUN
#include "model/CameraSources.h"
#include "model/CompositionLayout.h"
#include "model/MinuteDurations.h"
#include "viewer/FrameSampleWindow.h"
#endif
#include "viewer/media/ICameraPlayer.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QThreadPool;

// The viewer's camera players: one per camera that has footage, built from the cameras'
// compositions by the factory it is given (real players, or fakes in tests), with the master
// (Front when there is one) whose clock drives the timeline. It also keeps what the cameras'
// files say: nominal frame rates, the picture size and the per-camera frame-timestamp indexes,
// which are built on the thread pool and handed back with a generation so stale builds drop.
// An index covers the window of the camera's footage around the moment last asked for
// (FrameSampleWindow), so a long footage keeps a few minutes of frames per camera, not all.
//
// Main thread only. Owns its players; rebuilding pauses and releases the old ones. The pool is
// borrowed and must outlive the rig; an index build still running when the rig goes hands back
// nothing.
class CameraRig : public QObject
{
    Q_OBJECT

  public:
    // Builds one camera's frame timestamps in [window.from, window.to) on a worker (blocking; any
    // thread). Times outside the window may be returned; they are not used.
    using FrameIndexBuilder = std::function<std::vector<MediaTime>(
        const QString &camera, const CameraSources &sources, const MinuteDurations &durations,
        const FrameSampleWindow &window)>;

    // The frame indexes are built on `pool`.
    CameraRig(CameraPlayerFactory factory, QThreadPool &pool, QObject *parent = nullptr);
    ~CameraRig() override;

    // Replaces the players: one per composition, in the fixed label order. The old players are
    // paused first. Frame rates and indexes are kept (see resetMediaInfo()).
    void build(const std::map<QString, std::shared_ptr<const CompositionLayout>> &compositions);

    // Labels with a player, in the fixed order.
    QStringList labels() const;
    ICameraPlayer *player(const QString &label) const;
    ICameraPlayer *master() const;
    QString masterLabel() const { return m_masterLabel; }
    // The label of a player, "Unknown" for one the rig does not hold.
    QString labelOf(const ICameraPlayer *player) const;

    void pauseAll();
    void setRateAll(float rate);
    // Seeks every player exactly to the time the function gives for its label.
    void seekAll(const std::function<MediaTime(const QString &)> &targetFor);
    // The longest numeric positive item duration among the players; zero (timescale 600) when none.
    MediaTime longestItemDuration() const;
    // One camera's item length in seconds, when it has a player whose length is known.
    std::optional<double> itemDurationSeconds(const QString &label) const;

    // What the camera files say. The frame rate used for steps is Front's, else the smallest
    // measured rate; 24 until one is measured. `videoSizes` holds each camera's own picture size
    // (cameras may differ: newer cars record the front camera larger); `videoSize` is the first
    // camera's, for cameras not listed.
    void applyMediaInfo(const std::map<QString, float> &frameRates, const QSizeF &videoSize,
                        const std::map<QString, QSizeF> &videoSizes = {});
    const std::map<QString, float> &frameRates() const { return m_frameRates; }
    float cachedFrameRate() const { return m_cachedFrameRate; }
    float frameRate(const QString &camera) const;
    QSizeF cachedVideoSize() const { return m_videoSize; }
    // One camera's picture size: its files' own, else cachedVideoSize().
    QSizeF videoSize(const QString &label) const;
    // Forgets rates and indexes (a reload of other footage); builds in flight are dropped.
    void resetMediaInfo();

    void setFrameIndexBuilder(FrameIndexBuilder builder) { m_indexBuilder = std::move(builder); }
    void setIndexInputs(const CameraSources &sources, const MinuteDurations &durations);
    // Starts the build of a camera's index around a source time unless its index serves that
    // moment (FrameSampleWindow::shouldMoveFor), the camera has no player, or a build is under way
    // (which, once in, is followed by one for the newest moment asked for when it does not serve
    // it).
    void requestFrameSampleIndex(const QString &label, const MediaTime &near);
    const std::map<QString, FrameSampleWindow> &frameSampleIndex() const { return m_index; }
    bool isIndexBuilding(const QString &label) const { return m_building.count(label) > 0; }

  signals:
    void playerStatusChanged(const QString &label);
    void frameIndexReady(const QString &label);
    void mediaInfoChanged();

  private:
    CameraPlayerFactory m_factory;
    QThreadPool &m_pool;
    std::map<QString, std::unique_ptr<ICameraPlayer>> m_players;
    QString m_masterLabel;
    std::map<QString, float> m_frameRates;
    float m_cachedFrameRate = 24.0f;
    QSizeF m_videoSize{1280, 960};
    std::map<QString, QSizeF> m_videoSizes;
    FrameIndexBuilder m_indexBuilder;
    // Shared with the index builds in flight rather than copied into each (a week's listing is
    // megabytes).
    std::shared_ptr<const CameraSources> m_sources = std::make_shared<const CameraSources>();
    std::shared_ptr<const MinuteDurations> m_durations = std::make_shared<const MinuteDurations>();
    std::map<QString, FrameSampleWindow> m_index;
    std::set<QString> m_building;
    std::map<QString, MediaTime> m_wanted; // the newest moment asked for, by camera
    uint64_t m_indexGeneration = 1;
};
