/*
 * Tests for VantorelProApp's settings. A fresh start reads every overlay switch as on and the
 * speed unit as auto, without storing a key. A legacy showTelemetry value is turned into
 * per-overlay switches once and then removed. An unknown speed unit reads as auto but is kept as
 * written. Outside changes to shown settings or to undo raise commandsChanged. AppFixture builds
 * the app over its own defaults and reports what is stored under a key.
 */
#include "AppTestSupport.h"

namespace vantorel_pro_app_test
{

TEST(VantorelProApp, FreshStartReadsDefaultsAndWritesNothing)
{
    AppFixture f;
    const auto &a = *f.app;
    EXPECT_TRUE(a.showTelemetryBar() && a.showGMeter() && a.showZBounce() && a.showEnergyBar() &&
                a.showMap() && a.showTimestamp());
    EXPECT_EQ(a.speedUnit(), SpeedUnit::auto_);
    for (const char *k : {"showTelemetryBar", "showGMeter", "showZBounce", "showEnergyBar", "showMap",
                          "showTimestamp", "speedUnit", "showTelemetry"})
        EXPECT_FALSE(f.stored(k)) << k;
}

// One legacy value, and whether it must switch the telemetry overlays off.
struct LegacyCase {
    const char *name;
    Json legacy;
    bool switchesOff;
};

TEST(VantorelProApp, LegacyOverlaySwitchMigratesOnce)
{
    // False, zero, NO, an unknown text and an array switch the overlays off; true, one and YES
    // store nothing.
    const LegacyCase cases[] = {
        {"false", Json(false), true},     {"true", Json(true), false},
        {"zero", Json(0), true},          {"one", Json(1), false},
        {"text NO", Json("NO"), true},    {"text maybe", Json("maybe"), true},
        {"text YES", Json("YES"), false}, {"array", Json::array({true}), true},
    };
    for (const LegacyCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f(Json{
            {"showTelemetry", c.legacy}, {"showMap", false}, {"showGMeter", true}, {"showZBounce", false}});
        EXPECT_FALSE(f.stored("showTelemetry"));
        EXPECT_EQ(f.stored("showMap"), Json(false)); // never touched
        EXPECT_FALSE(f.stored("showTimestamp"));
        EXPECT_FALSE(f.stored("speedUnit"));
        if (c.switchesOff) {
            for (const char *k : {"showTelemetryBar", "showGMeter", "showZBounce", "showEnergyBar"})
                EXPECT_EQ(f.stored(k), Json(false)) << k;
        } else {
            // A true legacy value stores nothing: every switch keeps its value or default.
            EXPECT_FALSE(f.stored("showTelemetryBar"));
            EXPECT_EQ(f.stored("showGMeter"), Json(true));
            EXPECT_EQ(f.stored("showZBounce"), Json(false));
            EXPECT_FALSE(f.stored("showEnergyBar"));
        }
        // A second start changes nothing.
        f.defaults->setBool("showGMeter", true);
        f.start();
        EXPECT_EQ(f.stored("showGMeter"), Json(true));
        EXPECT_FALSE(f.stored("showTelemetry"));
    }
}

TEST(VantorelProApp, SpeedUnitReadsAutoForUnknownTextAndKeepsIt)
{
    AppFixture f(Json{{"speedUnit", "mph"}});
    EXPECT_EQ(f.app->speedUnit(), SpeedUnit::mph);
    // Unknown text reads as auto but stays stored as written until a valid unit is set.
    f.defaults->setString("speedUnit", "furlongs");
    EXPECT_EQ(f.app->speedUnit(), SpeedUnit::auto_);
    EXPECT_EQ(f.stored("speedUnit"), Json("furlongs"));
    f.app->setSpeedUnit(SpeedUnit::kmh);
    EXPECT_EQ(f.stored("speedUnit"), Json("kmh"));
}

TEST(VantorelProApp, ChangesMadeElsewhereReachTheMenus)
{
    AppFixture f;
    int changes = 0;
    QObject::connect(f.app.get(), &VantorelProApp::commandsChanged, [&] { ++changes; });
    f.defaults->setBool("showMap", false); // as the viewer writes it
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f.app->showMap());
    // A key the menus do not use raises no change.
    f.defaults->setBool("unrelated", true);
    EXPECT_EQ(changes, 1);
    // A change in undo availability also counts as a menu change.
    f.undo.setCanUndo(true);
    EXPECT_EQ(changes, 2);
}

} // namespace vantorel_pro_app_test
