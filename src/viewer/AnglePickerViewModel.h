#pragma once

#ifndef Q_MOC_RUN
#include "model/CameraSources.h"
#include "model/MinuteDurations.h"
#include "platform/MediaTime.h"
#include "viewer/FrameSampleWindow.h"
#endif
#include "viewer/CameraRig.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The angle picker: one camera of the open event on its own, played or stepped frame by frame,
// with an In and an Out mark and a speed, to be added to the edit as a replay. All times lie
// on the selected camera's composition, from zero.
//
// Each camera is loaded off the GUI thread (its composition, length and picture shape are read
// on the thread pool) and played by a player from the factory; its frame-timestamp index is
// built on the pool too, over the window of the footage around the playhead (FrameSampleWindow),
// and built again around the playhead when it nears the window's edge, so a week of footage
// keeps a few minutes of frames. Results for a camera that is no longer selected are dropped.
// Single steps use the index when it covers the playhead and fall back to frame-rate arithmetic.
//
// Main thread only. The pool is borrowed and must outlive the model; work still running on it
// when the model goes hands back nothing.
class AnglePickerViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString selectedLabel READ selectedLabel NOTIFY changed)
    Q_PROPERTY(MediaTime currentTime READ currentTime NOTIFY changed)
    Q_PROPERTY(MediaTime duration READ duration NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(float speed READ speed WRITE setSpeed NOTIFY changed)

  public:
    // The cameras are loaded and their indexes built on `pool`.
    AnglePickerViewModel(const CameraSources &sources, const MinuteDurations &minuteDurations,
                         const QString &initialLabel, const MediaTime &initialTime, float frameRate,
                         CameraPlayerFactory playerFactory, CameraRig::FrameIndexBuilder indexBuilder,
                         QThreadPool &pool, QObject *parent = nullptr);
    ~AnglePickerViewModel() override;

    QString selectedLabel() const { return m_selectedLabel; }
    MediaTime currentTime() const { return m_currentTime; }
    MediaTime duration() const { return m_duration; }
    bool isPlaying() const { return m_isPlaying; }
    std::optional<MediaTime> inPoint() const { return m_inPoint; }
    std::optional<MediaTime> outPoint() const { return m_outPoint; }
    float speed() const { return m_speed; }
    std::optional<double> videoAspect() const { return m_videoAspect; }
    // The frame times of the index's window (sampleWindow()), once built.
    const std::optional<std::vector<MediaTime>> &sampleIndex() const { return m_sampleIndex; }
    // The span of footage the index covers (its times empty).
    const FrameSampleWindow &sampleWindow() const { return m_sampleWindow; }
    bool sampleIndexBuilding() const { return m_sampleIndexBuilding; }
    ICameraPlayer *player() const { return m_player.get(); }

    // Cameras with at least one minute file, in the fixed order.
    QStringList availableLabels() const;

    void select(const QString &label);
    void togglePlay();
    void seek(const MediaTime &time);
    void setInPoint(const MediaTime &time);
    void setOutPoint(const MediaTime &time);
    void clearInOut();
    void setSpeed(float speed);
    void stepFrame(int frames);
    void removeTimeObserver();
    // Whether "Add to Sequence" applies: the range end (Out, else the length) after its start
    // (In, else zero) and a positive length.
    bool canAddToSequence() const;

    // The pure rules, for tests.
    // The next (forward) or previous frame of an index around p, 5 ms of slack; nullopt when
    // the index has none (forward: also none at or past the length).
    static std::optional<MediaTime> adjacentFrameTime(const std::vector<MediaTime> &index, const MediaTime &p,
                                                      const MediaTime &duration, bool forward);
    // n frames from p at the whole frame rate (24 for a rate not above 0), within 0...duration.
    static MediaTime steppedTime(const MediaTime &p, int frames, float frameRate, const MediaTime &duration);

  signals:
    void changed();

  private:
    struct Loaded;
    void load(const QString &label, const MediaTime &startTime);
    void adopt(const Loaded &loaded, const MediaTime &startTime);
    // Builds the index around a time unless the one kept serves it or a build is under way
    // (which, once in, is followed by one for the newest time asked for).
    void requestSampleIndex(const MediaTime &near);
    void seekPlayer(const MediaTime &time);
    void setCurrentTime(const MediaTime &time);

    CameraSources m_sources;
    MinuteDurations m_minuteDurations;
    float m_frameRate;
    CameraPlayerFactory m_playerFactory;
    CameraRig::FrameIndexBuilder m_indexBuilder;
    QThreadPool &m_pool;

    QString m_selectedLabel;
    MediaTime m_currentTime = MediaTime::zero();
    MediaTime m_duration = MediaTime::zero();
    bool m_isPlaying = false;
    std::optional<MediaTime> m_inPoint;
    std::optional<MediaTime> m_outPoint;
    float m_speed = 1.0f;
    std::optional<double> m_videoAspect;
    std::unique_ptr<ICameraPlayer> m_player;
    std::optional<ICameraPlayer::ObserverToken> m_timeObserverToken;
    QMetaObject::Connection m_statusConnection;
    std::shared_ptr<const CompositionLayout> m_layout; // the selected camera's, once loaded
    std::optional<std::vector<MediaTime>> m_sampleIndex;
    FrameSampleWindow m_sampleWindow;
    bool m_sampleIndexBuilding = false;
    MediaTime m_sampleIndexWanted = MediaTime::zero(); // the newest time an index was asked for
    uint64_t m_loadGeneration = 0;
};
