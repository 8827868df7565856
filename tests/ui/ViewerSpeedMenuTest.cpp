// The viewer's speed menu and the ways to start playing, driven as a user drives them: a speed
// chosen in the menu is the speed Space and the Play button play at, and the menu keeps showing it.
#include "support/WindowWait.h"
#include "ui/timeline/DrivenEvent.h"
#include "ui/viewer/ViewerControlBar.h"
#include "viewer/media/ICameraPlayer.h"

#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace viewer_speed_menu_test
{

namespace
{

using drivenevent::DrivenEventTest;
using window_test::waitUntil;

class ViewerSpeedMenu : public DrivenEventTest
{
  protected:
    QToolButton *speedButton()
    {
        for (auto *b : view().controlBar()->findChildren<QToolButton *>())
            if (b->toolTip() == QStringLiteral("Playback speed"))
                return b;
        return nullptr;
    }
    // The speed button clicked and the menu's entry `title` clicked in the menu it opens.
    void chooseSpeed(const QString &title)
    {
        QToolButton *button = speedButton();
        ASSERT_TRUE(button);
        auto clicked = std::make_shared<bool>(false);
        // The menu runs its own loop until an entry is chosen: the entry is clicked from inside it.
        QTimer::singleShot(0, button, [this, clicked, title] {
            if (const auto entry = drive().element(QStringLiteral("menu.") + title)) {
                drive().click(entry->center());
                *clicked = true;
            }
        });
        drive().click(QPointF(button->mapTo(&viewer->window(), button->rect().center())));
        ASSERT_TRUE(*clicked) << "no menu entry " << title.toStdString();
    }
    QString speedText() { return speedButton()->text(); }
    // Every camera's player runs at `rate`.
    bool playersAt(float rate)
    {
        for (const QString &label : vm().cameraRig().labels())
            if (vm().cameraRig().player(label)->rate() != rate)
                return false;
        return true;
    }
};

} // namespace

TEST_F(ViewerSpeedMenu, SpaceAndThePlayButtonPlayAtTheChosenSpeed)
{
    open();
    const struct Start {
        const char *what;
        const char *speed;
        float rate;
        std::function<void()> toggle;
    } starts[] = {
        {"Space", "2x", 2.0f, [&] { drive().key(QStringLiteral("Space")); }},
        {"the Play button", "1.5x", 1.5f,
         [&] { drive().click(at(QStringLiteral("controlBar.playPause")).center()); }},
        {"Space again", "0.5x", 0.5f, [&] { drive().key(QStringLiteral("Space")); }},
    };
    for (const Start &s : starts) {
        SCOPED_TRACE(s.what);
        chooseSpeed(QString::fromLatin1(s.speed));
        const QString label = QStringLiteral("Speed ") + QString::fromLatin1(s.speed);
        ASSERT_EQ(speedText(), label);
        s.toggle();
        ASSERT_TRUE(waitUntil([&] { return vm().isPlaying(); }, 60000));
        EXPECT_EQ(vm().rate(), s.rate);
        EXPECT_TRUE(waitUntil([&] { return playersAt(s.rate); }, 60000))
            << "the cameras play at the chosen speed";
        EXPECT_EQ(speedText(), label);
        s.toggle();
        ASSERT_TRUE(waitUntil([&] { return !vm().isPlaying(); }, 60000));
        EXPECT_EQ(speedText(), label) << "pausing keeps the speed";
    }
}

// The shuttle keys set the speed the menu shows; Space after a shuttle forwards plays on at that
// speed, after a shuttle backwards (no speed of the menu) forwards at 1x again.
TEST_F(ViewerSpeedMenu, SpaceAfterAShuttlePlaysForwards)
{
    open();
    drive().key(QStringLiteral("L"));
    drive().key(QStringLiteral("L"));
    ASSERT_TRUE(waitUntil([&] { return vm().isPlaying() && vm().rate() == 2.0f; }, 60000));
    drive().key(QStringLiteral("Space"));
    ASSERT_TRUE(waitUntil([&] { return !vm().isPlaying(); }, 60000));
    EXPECT_EQ(speedText(), QStringLiteral("Speed 2x"));
    drive().key(QStringLiteral("Space"));
    ASSERT_TRUE(waitUntil([&] { return vm().isPlaying(); }, 60000));
    EXPECT_EQ(vm().rate(), 2.0f);
    drive().key(QStringLiteral("Space"));
    ASSERT_TRUE(waitUntil([&] { return !vm().isPlaying(); }, 60000));

    const struct Start {
        const char *what;
        std::function<void()> press;
    } starts[] = {
        {"Space", [&] { drive().key(QStringLiteral("Space")); }},
        {"the Play button", [&] { drive().click(at(QStringLiteral("controlBar.playPause")).center()); }},
    };
    for (const Start &s : starts) {
        SCOPED_TRACE(s.what);
        vm().seek(MediaTime::fromSeconds(30, 600));
        drive().key(QStringLiteral("J"));
        ASSERT_TRUE(waitUntil([&] { return vm().isPlaying() && vm().rate() < 0; }, 60000));
        drive().key(QStringLiteral("Space"));
        ASSERT_TRUE(waitUntil([&] { return !vm().isPlaying(); }, 60000));
        s.press();
        ASSERT_TRUE(waitUntil([&] { return vm().isPlaying(); }, 60000));
        EXPECT_EQ(vm().rate(), 1.0f);
        EXPECT_TRUE(waitUntil([&] { return playersAt(1.0f); }, 60000));
        EXPECT_EQ(speedText(), QStringLiteral("Speed 1x"));
        drive().key(QStringLiteral("Space"));
        ASSERT_TRUE(waitUntil([&] { return !vm().isPlaying(); }, 60000));
    }
}

} // namespace viewer_speed_menu_test
