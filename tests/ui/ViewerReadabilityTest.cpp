// The viewer window reads under a light and a dark desktop palette: the empty audio lane's
// "Click to add music, voice-overs or sound effects", the control bar's time and duration and the
// mini-map's "Follow the Car" glyph stand 4.5:1 from what they are drawn on, measured in the real
// window's pixels.

#include "platform/AppPools.h"
#include "sample/DesktopPalettes.h"
#include "support/InkContrast.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/MiniMapControl.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MiniMapModel.h"
#include "viewer/ViewerViewModel.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace viewer_readability_test
{

namespace
{
using window_test::pumpFor;
using window_test::waitUntil;

const char *nameOf(sample::DesktopPalette palette)
{
    return palette == sample::DesktopPalette::light ? "light" : "dark";
}
} // namespace

class ViewerReadability : public ::testing::TestWithParam<sample::DesktopPalette>
{
};

TEST_P(ViewerReadability, TheAudioLaneTheTimesAndTheMiniMapButtonRead)
{
    viewer_window_test::GeneratedEvent fx(QTime(9, 30, 0), 1, 6);
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    window.setPalette(sample::desktopPalette(GetParam()));
    ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerMiniMap &map = view.miniMap();
    MiniMapControl &control = *view.miniMapControl();
    // The map zooms to the car with the first change of sample: a moment of play, as the user's.
    ViewerViewModel &vm = view.viewModel();
    vm.play();
    ASSERT_TRUE(waitUntil([&] { return map.model().mapInitialized(); }));
    vm.pause(true);
    ASSERT_TRUE(waitUntil([&] { return !map.isAnimating() && control.isVisible(); }));

    // The map dragged off the car, as the user does, shows the button that follows it again.
    const QPoint middle = control.mapTo(&window, control.rect().center());
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, middle);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(window.windowHandle(), middle + QPoint(10, 8) * i);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, middle + QPoint(40, 32));
    QToolButton *follow = control.recentreButton();
    ASSERT_TRUE(waitUntil([&] { return follow->isVisible() && !map.isAnimating(); }));
    pumpFor(100);

    if (const QString dir = qEnvironmentVariable("VP_SHOT_DIR"); !dir.isEmpty())
        ink_contrast::render(window, window.rect(), 1).save(dir + "/viewer-" + nameOf(GetParam()) + ".png");
    auto reading = [&](QWidget *widget, const QRect &rect) {
        return ink_contrast::read(window, QRect(widget->mapTo(&window, rect.topLeft()), rect.size()));
    };

    EditTimeline &timeline = *view.editTimeline();
    const QRect lane = timeline.emptyAudioRect().toAlignedRect();
    ASSERT_FALSE(lane.isEmpty()) << "the event has no audio: its lane says how to add some";
    const ink_contrast::Reading laneText = reading(&timeline, lane);
    EXPECT_GE(laneText.ratio, contrast::kText) << "the empty audio lane's text: " << laneText;

    static const QRegularExpression clock(QStringLiteral("^\\d+:\\d\\d\\.\\d\\d$"));
    int times = 0;
    for (QLabel *label : view.controlBar()->findChildren<QLabel *>())
        if (label->isVisible() && clock.match(label->text()).hasMatch()) {
            ++times;
            const ink_contrast::Reading r = reading(label, label->rect());
            EXPECT_GE(r.ratio, contrast::kText) << label->text().toStdString() << ": " << r;
        }
    EXPECT_EQ(times, 2) << "the time and the duration";

    // The glyph is 14 px: under 24 it must read as text does.
    const ink_contrast::Reading glyph = reading(follow, follow->rect());
    EXPECT_GE(glyph.ratio, contrast::kText) << "the Follow the Car glyph: " << glyph;
}

INSTANTIATE_TEST_SUITE_P(Palettes, ViewerReadability,
                         ::testing::Values(sample::DesktopPalette::light, sample::DesktopPalette::dark),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

} // namespace viewer_readability_test
