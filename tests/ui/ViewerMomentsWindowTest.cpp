// The moments of a generated drive in the real viewer window: markers on the timeline's ruler at
// the planted peaks, in their kinds' colours, a marker's tooltip, the moment keys moving the
// playhead, the count in the event header, and a kind switched off in the settings.
#include "library/MomentSettings.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/DriveEvent.h"
#include "support/WindowWait.h"
#include "ui/common/MomentKindStyle.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/ViewerEventLibrary.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/EditState.h"
#include "viewer/ViewerMoments.h"
#include "viewer/ViewerViewModel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace viewer_moments_window_test
{

namespace
{

using window_test::waitUntil;

class OneEventLibrary : public ViewerEventLibrary
{
  public:
    explicit OneEventLibrary(ClipModel clip) { m_clips.append(std::move(clip)); }
    QList<ClipModel> clips() const override { return m_clips; }
    QSet<EventTag> tags(const ClipModel &) const override { return {}; }
    void toggleTag(EventTag, const ClipModel &) override {}
    void clearTags(const ClipModel &) override {}
    void removeEvent(const ClipModel &) override {}
    void trashEvent(const ClipModel &, ResultHandler done) override { done(QStringLiteral("not here")); }
    void renameEventFolder(const ClipModel &, ResultHandler done) override
    {
        done(QStringLiteral("not here"));
    }
    void refreshStatistics() override {}

  private:
    QList<ClipModel> m_clips;
};

struct Fixture {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ViewerWindow> window;

    explicit Fixture(sample::DriveKind drive)
    {
        sample::EventSpec spec = driveEventSpec(drive, QDateTime(QDate(2024, 5, 1), QTime(15, 47, 58)));
        // Without event.json the calm drive has no save moment either: nothing at all to find.
        spec.eventJson = drive != sample::DriveKind::calm;
        QString error;
        folder = sample::writeEvent(dir.filePath("SavedClips"), spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        window = std::make_unique<ViewerWindow>(folder, *defaults, AppPools::current());
        ClipModel clip;
        clip.id = clip.folderURL = clip.cacheKey = folder;
        clip.name = QFileInfo(folder).fileName();
        window->attachLibrary(std::make_unique<OneEventLibrary>(clip), clip);
        window->resize(800, 600);
        window->show();
    }
    ~Fixture()
    {
        window.reset();
        OrderedFileWriter::shared()->flushAll();
    }
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;
};

const std::vector<TimelineMomentMark> &marksOf(const ViewerWindow &window)
{
    return window.view()->editTimeline()->inputs().momentMarks;
}

// The mark of a colour within 0.3 s of a timeline second, as the timeline holds it now (a copy: the
// timeline replaces its inputs, and with them every mark, whenever the view hands it new ones).
std::optional<TimelineMomentMark> markNear(const ViewerWindow &window, double seconds, const QColor &color)
{
    for (const TimelineMomentMark &mark : marksOf(window))
        if (mark.color == color && std::fabs(mark.seconds - seconds) <= 0.3)
            return mark;
    return std::nullopt;
}

// The ruler's x of a timeline second, in the timeline's coordinates.
double rulerX(const EditTimeline &timeline, double seconds)
{
    const QRectF ruler = timeline.rulerRect();
    return ruler.left() + timeline.mapping().xPosition(seconds, ruler.width());
}

// Whether the painted ruler shows a colour within a point of the x the timeline maps `seconds` to.
// The x is taken after the picture: grabbing a window that is still being laid out settles its
// size, and with it where each second is drawn.
bool paintedAt(EditTimeline &timeline, double seconds, const QColor &color)
{
    const QImage image = timeline.grab().toImage();
    const double scale = image.devicePixelRatio();
    const double x = rulerX(timeline, seconds);
    const int y = int((timeline.rulerRect().top() + 3) * scale);
    for (int px = int((x - 1) * scale); px <= int((x + 1) * scale); ++px) {
        if (px < 0 || px >= image.width())
            continue;
        const QColor c = image.pixelColor(px, y);
        if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                std::abs(c.blue() - color.blue()) <=
            24)
            return true;
    }
    return false;
}

void press(QWidget &target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&target, &up);
}

double playhead(const ViewerWindow &window)
{
    return EditState::secondsOf(window.view()->viewModel().currentTime());
}

} // namespace

TEST(ViewerMomentsWindow, MarkersTooltipKeysHeaderAndSettings)
{
    Fixture fx(sample::DriveKind::moments);
    ViewerWindow &window = *fx.window;
    const auto planted = sample::plantedMoments();
    ASSERT_TRUE(waitUntil([&] { return window.view() && marksOf(window).size() == planted.size(); }, 120000))
        << (window.view() ? marksOf(window).size() : 0);
    ViewerView &view = *window.view();
    EditTimeline &timeline = *view.editTimeline();
    EXPECT_EQ(window.eventHeader()->momentsLabel()->text(), "5 moments");
    EXPECT_TRUE(window.eventHeader()->momentsLabel()->isVisibleTo(&window));

    // The untouched edit shows source time: each planted peak has its kind's marker, painted there.
    const auto kindOf = [](const QString &name) {
        for (MomentKind kind : allMomentKinds())
            if (momentKindName(kind) == name)
                return kind;
        return MomentKind::hardBraking;
    };
    for (const sample::PlantedMoment &p : planted) {
        const QColor color = momentkindstyle::colour(kindOf(p.kind));
        ASSERT_TRUE(markNear(window, p.peak, color)) << p.kind.toStdString();
        // The window may still settle its layout (the header, the panels) after the marks arrive:
        // the ruler is looked at until it shows the mark where the timeline places it now.
        EXPECT_TRUE(waitUntil([&] {
            const auto mark = markNear(window, p.peak, color);
            return mark && paintedAt(timeline, mark->seconds, color);
        })) << p.kind.toStdString();
    }

    // Hovering the braking marker names it, its severity and its time as the timeline writes it.
    const sample::PlantedMoment &braking = planted.front();
    const auto brakingMark = markNear(window, braking.peak, momentkindstyle::colour(MomentKind::hardBraking));
    ASSERT_TRUE(brakingMark);
    const QPoint at(int(std::lround(rulerX(timeline, brakingMark->seconds))),
                    int(timeline.rulerRect().center().y()));
    QHelpEvent hover(QEvent::ToolTip, at, timeline.mapToGlobal(at));
    QApplication::sendEvent(&timeline, &hover);
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
    const QStringList lines = QToolTip::text().split('\n');
    ASSERT_EQ(lines.size(), 3) << QToolTip::text().toStdString();
    EXPECT_EQ(lines[0], "Hard Braking");
    EXPECT_EQ(lines[1], QStringLiteral("%1 g").arg(braking.severity / 9.80665, 0, 'f', 2));
    EXPECT_EQ(lines[2], timelineruler::timecodeText(EditState::fromSeconds(brakingMark->seconds),
                                                    timeline.inputs().frameRate,
                                                    timelineruler::clockOf(timeline.inputs())));
    QToolTip::hideText();

    // M goes to each next moment in turn, Shift+M back; the playhead stands on the marker.
    std::vector<double> times;
    for (const TimelineMomentMark &mark : marksOf(window))
        times.push_back(mark.seconds);
    view.viewModel().seek(MediaTime::zero());
    ASSERT_TRUE(waitUntil([&] { return playhead(window) == 0; }));
    for (size_t i = 0; i < times.size(); ++i) {
        press(view, Qt::Key_M, Qt::NoModifier, "m");
        ASSERT_TRUE(waitUntil([&] { return std::fabs(playhead(window) - times[i]) < 1e-3; }))
            << i << " at " << playhead(window);
        EXPECT_NEAR(EditState::secondsOf(timeline.inputs().currentTime), times[i], 1e-3);
    }
    press(view, Qt::Key_M, Qt::ShiftModifier, "M");
    ASSERT_TRUE(waitUntil([&] { return std::fabs(playhead(window) - times[times.size() - 2]) < 1e-3; }))
        << playhead(window);

    // Swerves switched off in the settings: the marker and the count follow at once.
    MomentPreferences preferences = momentsettings::load(*fx.defaults);
    preferences.enabled[size_t(MomentKind::swerve)] = false;
    momentsettings::store(*fx.defaults, preferences);
    const QColor orange = momentkindstyle::colour(MomentKind::swerve);
    ASSERT_TRUE(waitUntil([&] { return marksOf(window).size() == planted.size() - 1; }));
    for (const TimelineMomentMark &mark : marksOf(window))
        EXPECT_NE(mark.color, orange);
    EXPECT_EQ(window.eventHeader()->momentsLabel()->text(), "4 moments");
    const sample::PlantedMoment &swerve = planted[1];
    ASSERT_EQ(swerve.kind, "Swerve");
    EXPECT_FALSE(paintedAt(timeline, swerve.peak, orange));
}

TEST(ViewerMomentsWindow, ACalmDriveShowsNoCountAndNoMarker)
{
    Fixture fx(sample::DriveKind::calm);
    ViewerWindow &window = *fx.window;
    ASSERT_TRUE(waitUntil([&] { return window.view() && window.moments().isKnown(); }, 120000));
    EXPECT_TRUE(marksOf(window).empty());
    EXPECT_TRUE(window.eventHeader()->momentsLabel()->isHidden());
    EXPECT_EQ(window.eventHeader()->momentsLabel()->text(), "");
}

} // namespace viewer_moments_window_test
