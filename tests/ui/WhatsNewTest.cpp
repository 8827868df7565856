/*
 * Tests when the What's New sheet opens on launch, how the automatic sheet counts down and closes
 * while the menu sheet stays open, and that help visibility is one shared flag for every window.
 * VirtualClock stands in for the presenter's scheduler, so the delayed open happens only when a
 * test advances time.
 */
#include "AppTestSupport.h"
#include "app/HelpPresenter.h"
#include "app/WhatsNewView.h"

#include <QApplication>
#include <QWidget>

namespace whats_new_test
{

namespace
{
// A virtual clock: scheduled calls run only when the test moves time on.
struct VirtualClock {
    int now = 0;
    std::vector<std::pair<int, std::function<void()>>> pending;
    HelpPresenter::Schedule schedule()
    {
        // Captures this, so the clock must outlive every scheduled call. Each call becomes due at
        // the current time plus its delay.
        return [this](int ms, std::function<void()> fn) { pending.emplace_back(now + ms, std::move(fn)); };
    }
    void advance(int ms)
    {
        now += ms;
        // Runs every due call in the order it was scheduled, removing it before it runs; calls not
        // yet due stay queued.
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->first <= now) {
                auto fn = std::move(it->second);
                it = pending.erase(it);
                fn();
            } else {
                ++it;
            }
        }
    }
};
} // namespace

TEST(WhatsNew, LaunchCheckOpensOncePerVersionAfterTheDelay)
{
    struct Case {
        const char *name;
        std::optional<QString> lastSeen;
        QString version;
        bool opens;
    };
    // Any change of version opens the sheet, a downgrade included. An empty version never opens
    // it.
    const Case cases[] = {
        {"first launch", std::nullopt, "2.1", true},
        {"same version", QString("2.1"), "2.1", false},
        {"downgrade", QString("2.1"), "2.0", true},
        {"no version", QString("1.0"), "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        if (c.lastSeen)
            f.defaults->setString("lastSeenVersion", *c.lastSeen);
        VirtualClock clock;
        int opened = 0;
        EXPECT_EQ(HelpPresenter::checkWhatsNewOnLaunch(
                      c.version, *f.defaults, [&] { ++opened; }, clock.schedule()),
                  c.opens);
        // Stored at once, before the sheet opens; nothing stored when it does not open.
        EXPECT_EQ(f.defaults->string("lastSeenVersion"), c.opens ? std::optional(c.version) : c.lastSeen);
        // The open is delayed by 600 ms: after 599 ms it has not run, and one more millisecond
        // runs it.
        clock.advance(599);
        EXPECT_EQ(opened, 0);
        clock.advance(1);
        EXPECT_EQ(opened, c.opens ? 1 : 0);
        // A second window in the same run finds the version stored.
        if (c.opens) {
            // The version was stored on the first check, so a second check in the same run returns
            // false.
            EXPECT_FALSE(HelpPresenter::checkWhatsNewOnLaunch(
                c.version, *f.defaults, [&] { ++opened; }, clock.schedule()));
        }
    }
}

TEST(WhatsNew, AutomaticSheetCountsDownAndClosesItself)
{
    AppFixture f;
    QWidget window;
    HelpPresenter presenter(&window, *f.app);
    VirtualClock clock;
    presenter.checkWhatsNewOnLaunch(clock.schedule()); // the app's own version
    // The skip comes after scheduling, so a build without a version still runs the call itself.
    if (VantorelProApp::version().isEmpty())
        GTEST_SKIP() << "build without a version";
    clock.advance(600);
    ASSERT_TRUE(f.app->helpState().showWhatsNew());
    EXPECT_TRUE(f.app->helpState().whatsNewAutoShow());
    WhatsNewView *sheet = presenter.whatsNewView();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->autoShow());
    // The flag stays set while the countdown goes from 6 down to 0. The tick after 0 clears it.
    for (int expected = 6; expected >= 0; --expected) {
        EXPECT_EQ(sheet->countdown(), expected);
        EXPECT_TRUE(f.app->helpState().showWhatsNew());
        sheet->tick();
    }
    // The tick after 0 closed it and wrote the flag back.
    EXPECT_FALSE(f.app->helpState().showWhatsNew());
}

TEST(WhatsNew, MenuSheetNeverClosesByItself)
{
    AppFixture f;
    QWidget window;
    HelpPresenter presenter(&window, *f.app);
    f.app->openWhatsNew(false);
    WhatsNewView *sheet = presenter.whatsNewView();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->autoShow());
    for (int i = 0; i < 10; ++i)
        sheet->tick();
    // Ticks leave a menu-opened sheet's countdown at 6.
    EXPECT_EQ(sheet->countdown(), 6);
    EXPECT_TRUE(f.app->helpState().showWhatsNew());
    EXPECT_FALSE(sheet->releases().isEmpty());
    sheet->reject(); // "Dismiss"
    EXPECT_FALSE(f.app->helpState().showWhatsNew());
}

TEST(WhatsNew, OneFlagForEveryWindow)
{
    AppFixture f;
    QWidget w1, w2;
    HelpPresenter p1(&w1, *f.app), p2(&w2, *f.app);
    f.app->openHelp();
    ASSERT_TRUE(p1.helpView() && p2.helpView());
    // Closing help in one window clears the shared flag. After deferred deletes run, the other
    // window's help view is gone too.
    p1.helpView()->reject();
    QApplication::processEvents();
    EXPECT_FALSE(f.app->helpState().showHelp());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(p2.helpView());
}

} // namespace whats_new_test
