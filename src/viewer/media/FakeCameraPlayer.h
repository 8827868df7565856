#pragma once

#include "viewer/media/ICameraPlayer.h"
#include "viewer/media/MasterClock.h"

#include <QPointer>

#include <limits>
#include <map>
#include <memory>
#include <vector>

class VirtualClock;

// A camera player on virtual time for engine tests: it keeps the same contract as CameraPlayer
// (clock anchored times, clamping with an end notice, exactly-once completions delivered
// later on the GUI thread, interrupted seeks completing with false, seeks issued in one pass
// while playing continuing together) without decoding anything. Seek and preroll take a
// scriptable latency on the virtual clock; every call is recorded.
//
// Callbacks are posted to the GUI thread's event loop: after VirtualClock::advance(), let the
// loop run (QCoreApplication::processEvents()) to receive them.
class FakeCameraPlayer : public ICameraPlayer
{
    Q_OBJECT

  public:
    struct Options {
        // The item's length. Ignored when a layout is given (its duration is used).
        MediaTime duration = MediaTime(60, 1);
        int64_t seekLatencyNs = 0;
        int64_t prerollLatencyNs = 0;
        // The status the item reaches (posted after construction); unknown: it stays unknown.
        ItemStatus finalStatus = ItemStatus::readyToPlay;
        QString errorText;     // for failed
        double frameRate = 36; // the frame grid of seeks and of the sink's frames
    };

    struct Call {
        enum class Kind {
            setRate,
            seek,
            preroll,
            cancelPendingPrerolls,
            setFilter,
            addObserver,
            removeObserver
        };
        Kind kind;
        float rate = 0;
        MediaTime time;
        MediaTime toleranceBefore;
        MediaTime toleranceAfter;
        int64_t atNs = 0; // virtual clock when called
    };

    FakeCameraPlayer(VirtualClock *clock, std::shared_ptr<const CompositionLayout> layout, Options options,
                     QObject *parent = nullptr);
    FakeCameraPlayer(VirtualClock *clock, Options options, QObject *parent = nullptr);
    ~FakeCameraPlayer() override;

    // Makes players for a viewer model that decodes nothing (tools, tests, benchmarks): each a
    // fake on `clock` whose item is as long as its camera's composition. The clock must outlive
    // the players.
    static CameraPlayerFactory factory(VirtualClock &clock);

    // ICameraPlayer
    uint64_t itemIdentity() const override { return m_identity; }
    std::shared_ptr<const CompositionLayout> layout() const override { return m_layout; }
    ItemStatus status() const override { return m_status; }
    QString errorText() const override
    {
        return m_status == ItemStatus::failed ? m_options.errorText : QString();
    }
    MediaTime duration() const override;
    MediaTime currentTime() const override;
    float rate() const override { return m_rate; }
    TimeControlStatus timeControlStatus() const override;
    void setRate(float rate) override;
    using ICameraPlayer::seek;
    void seek(const MediaTime &time, const MediaTime &toleranceBefore, const MediaTime &toleranceAfter,
              Completion completion = {}) override;
    void preroll(float rate, Completion completion) override;
    void cancelPendingPrerolls() override;
    ObserverToken addPeriodicTimeObserver(const MediaTime &interval, TimeObserver observer) override;
    void removeTimeObserver(ObserverToken token) override;
    VideoSink *videoSink() const override { return m_sink; }
    void setFilter(std::shared_ptr<const FrameFilter> filter) override;
    std::shared_ptr<const FrameFilter> filter() const override { return m_filter; }
    void setPresentationLimits(double lowSeconds, double highSeconds) override
    {
        m_presentLow = lowSeconds;
        m_presentHigh = highSeconds;
    }

    // Script --------------------------------------------------------------------------------
    const std::vector<Call> &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    void setSeekLatencyNs(int64_t ns) { m_options.seekLatencyNs = ns; }
    void setPrerollLatencyNs(int64_t ns) { m_options.prerollLatencyNs = ns; }
    // Changes the item status now (emits statusChanged()).
    void setStatus(ItemStatus status, const QString &errorText = {});
    int pendingSeekCount() const { return m_seek ? 1 : 0; }
    int pendingPrerollCount() const { return int(m_prerolls.size()); }
    // The last presentation limits set (recorded only).
    std::pair<double, double> presentationLimits() const { return {m_presentLow, m_presentHigh}; }

  private:
    struct PendingSeek {
        MediaTime target; // clamped, on the frame grid for exact seeks
        Completion completion;
        int64_t dueNs = 0;
        std::shared_ptr<MasterClock::StartGate> gate;
        int ticket = -1;
        bool arrived = false;
    };
    struct PendingPreroll {
        Completion completion;
        int64_t dueNs = 0;
    };
    struct Observer {
        MediaTime interval;
        TimeObserver fn;
        int64_t lastFiredNs = 0;
    };

    void onClockAdvanced();
    void complete(Completion c, bool finished);
    void notifyObservers(bool jump);
    MediaTime clockTime(int64_t nowNs) const;
    void reanchor(int64_t instantNs);
    MediaTime clamp(const MediaTime &t) const;
    void presentFrame(const MediaTime &t);

    QPointer<VirtualClock> m_clock;
    std::shared_ptr<const CompositionLayout> m_layout;
    Options m_options;
    uint64_t m_identity;
    ItemStatus m_status = ItemStatus::unknown;
    float m_rate = 0;
    MediaTime m_anchorTime = MediaTime::zero();
    int64_t m_anchorNs = 0;
    bool m_held = false; // time held at the seek target until its gate opens
    std::unique_ptr<PendingSeek> m_seek;
    std::vector<PendingPreroll> m_prerolls;
    std::map<ObserverToken, Observer> m_observers;
    ObserverToken m_nextToken = 1;
    std::vector<Call> m_calls;
    std::shared_ptr<const FrameFilter> m_filter;
    VideoSink *m_sink;
    uint64_t m_serial = 0;
    bool m_atEnd = false;
    double m_presentLow = -std::numeric_limits<double>::infinity();
    double m_presentHigh = std::numeric_limits<double>::infinity();
};
