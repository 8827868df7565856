// A paused viewer is quiet: the real window of a generated event, opened and left paused, paints
// nothing and runs no repeating timer of its own until something changes; playing wakes it and
// pausing again lets it settle.
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioEngine.h"
#include "sample/SampleFootage.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/CameraRig.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/ICameraPlayer.h"
#include "viewer/media/VideoSink.h"

#include <QApplication>
#include <QEvent>
#include <QMap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace viewer_paused_idle_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

// An afternoon event in June.
struct Fixture : viewer_window_test::GeneratedEvent {
    Fixture() : GeneratedEvent(QTime(14, 30, 0), 1, 3, true, QDate(2024, 6, 2)) {}
};

using viewer_window_test::showReady;

// Who the GUI thread wakes for: timer events by the timer's owner, and paints of the window's
// widgets.
class Activity : public QObject
{
  public:
    explicit Activity(QWidget &window) : m_window(&window) { qApp->installEventFilter(this); }
    ~Activity() override { qApp->removeEventFilter(this); }

    void clear()
    {
        paints.clear();
        timers.clear();
    }
    QMap<QString, int> paints;
    QMap<QString, int> timers;

    static QString describe(const QObject *o)
    {
        QString path;
        if (auto *timer = qobject_cast<const QTimer *>(o))
            path = QStringLiteral("every %1 ms: ").arg(timer->interval());
        for (; o; o = o->parent()) {
            const QString name = o->objectName().isEmpty() ? QString() : QLatin1Char('#') + o->objectName();
            path += (path.isEmpty() ? QString() : QStringLiteral(" < ")) +
                    QString::fromLatin1(o->metaObject()->className()) + name;
        }
        return path;
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_window &&
            (watched == m_window || m_window->isAncestorOf(static_cast<QWidget *>(watched))))
            paints[describe(watched)] += 1;
        if (event->type() == QEvent::Timer && belongsToWindow(watched))
            timers[describe(watched)] += 1;
        return false;
    }

  private:
    // Every timer of the GUI thread counts but the camera players' own, which keep their
    // position observers and are held to being quiet by their own tests, and those of Qt's own
    // font and pixmap caches (objects of no parent, plain or of Qt's own cache classes, whose
    // timers age the entries that earlier windows of the same process left).
    static bool belongsToWindow(const QObject *o)
    {
        if (!o->parent() && (o->metaObject() == &QObject::staticMetaObject ||
                             qstrcmp(o->metaObject()->className(), "QPMCache") == 0))
            return false;
        for (const QObject *p = o; p; p = p->parent())
            if (p->inherits("CameraPlayer"))
                return false;
        return true;
    }
    QPointer<QWidget> m_window;
};

QString listed(const QMap<QString, int> &counts)
{
    QString text;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        text += QStringLiteral("\n  %1 x %2").arg(it.value()).arg(it.key());
    return text;
}

} // namespace

// Opened with telemetry under the playhead, left paused: half a second passes without a paint of
// any of the window's views, without a tick of its timers and without a wake of the audio
// engine's worker. Playing paints; paused again it settles.
TEST(ViewerPausedIdle, APausedViewerPaintsNothingAndRunsNoTimer)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerViewModel &vm = window.view()->viewModel();
    ASSERT_FALSE(vm.isPlaying());

    // The first frames and the map arrive and the meters ease to the first sample; then the
    // window falls quiet (a stretch of 300 ms with nothing in it), within a few seconds.
    Activity activity(window);
    // Every camera holds the picture of the playhead and no worker has a job left: a busy machine
    // may leave a decode or a drawing unfinished through a stretch of nothing, and what it brings
    // is work the window still has to show.
    const auto picturesShown = [&] {
        const CameraRig &rig = vm.cameraRig();
        for (const QString &label : rig.labels()) {
            const ICameraPlayer *player = rig.player(label);
            const VideoSink *sink = player ? player->videoSink() : nullptr;
            if (!sink)
                continue;
            const MediaTime shown = sink->latestSourceTime();
            const double frame = 1.0 / std::max(1.0f, rig.frameRate(label));
            if (!shown.isNumeric() || std::abs(shown.seconds() - player->currentTime().seconds()) > frame)
                return false;
        }
        return true;
    };
    const auto quiet = [&] {
        for (int i = 0; i < 30; ++i) {
            waitUntil(picturesShown, 60000);
            window_test::waitForWorkers();
            activity.clear();
            pumpFor(300);
            if (activity.paints.isEmpty() && activity.timers.isEmpty() && picturesShown())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(quiet()) << "never quiet:" << listed(activity.paints).toStdString()
                         << listed(activity.timers).toStdString();
    const uint64_t wakes = window.audioEngine()->workerWakeups();
    activity.clear();
    pumpFor(500);
    EXPECT_TRUE(activity.paints.isEmpty())
        << "painted while paused:" << listed(activity.paints).toStdString();
    EXPECT_TRUE(activity.timers.isEmpty())
        << "timers ticked while paused:" << listed(activity.timers).toStdString();
    EXPECT_EQ(window.audioEngine()->workerWakeups(), wakes) << "the audio worker woke while paused";

    vm.play();
    pumpFor(500);
    EXPECT_FALSE(activity.paints.isEmpty()) << "playing repaints";
    vm.pause();
    // Back on the opening's sample, where no turn signal flashes.
    vm.seek(MediaTime::fromSeconds(0, 600));
    EXPECT_TRUE(quiet()) << "never quiet after the pause:" << listed(activity.paints).toStdString()
                         << listed(activity.timers).toStdString();
    activity.clear();
    pumpFor(500);
    EXPECT_TRUE(activity.paints.isEmpty())
        << "painted after the pause:" << listed(activity.paints).toStdString();
    EXPECT_TRUE(activity.timers.isEmpty())
        << "timers ticked after the pause:" << listed(activity.timers).toStdString();
}

} // namespace viewer_paused_idle_test
