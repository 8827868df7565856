/*
 * Checks that the menu tree built from the app's state matches the stored settings, and that a
 * menu bar bound to that tree keeps its actions in step. Each test builds the tree with
 * mc::menuBar, usually from mc::stateOf on the app. It then reads nodes by id through node() and
 * checks their title, checked, enabled and shortcut fields. The last test also wires a QMenuBar
 * through MenuBarBinder, using a builder lambda, a trigger handler and a refresh on
 * commandsChanged.
 */
#include "app/MenuCommands.h"
#include "AppTestSupport.h"
#include "app/MenuBarBinder.h"

#include <QAction>
#include <QMenuBar>

namespace menu_commands_test
{

namespace mc = menucommands;

namespace
{
// Searches each top-level menu with find and returns the first node whose id matches. On a miss it
// records a non-fatal failure and returns an empty node, so the calling test can keep reading
// fields.
const MenuNode &node(const std::vector<MenuNode> &tree, const QString &id)
{
    for (const MenuNode &m : tree)
        if (const MenuNode *n = m.find(id))
            return *n;
    // Static, so the returned reference stays valid after the call.
    static const MenuNode none;
    ADD_FAILURE() << "no node " << id.toStdString();
    return none;
}
} // namespace

TEST(MenuCommands, OverlaysMenuFollowsTheSettings)
{
    struct Case {
        const char *name;
        Json stored;
        const char *title;
        bool afterToggle; // the four switches after "Show/Hide All Telemetry"
    };
    // "three on" shows that a single switch off already makes the title "Show All Telemetry", and
    // that the toggle then turns all four on.
    const Case cases[] = {
        {"all on", Json::object(), "Hide All Telemetry", false},
        {"three on", Json{{"showZBounce", false}}, "Show All Telemetry", true},
        {"all off",
         Json{{"showTelemetryBar", false},
              {"showGMeter", false},
              {"showZBounce", false},
              {"showEnergyBar", false}},
         "Show All Telemetry", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f(c.stored);
        // The map is turned off before the toggle so that its state can be checked as untouched
        // afterwards.
        f.defaults->setBool("showMap", false);
        auto tree = mc::menuBar(mc::stateOf(*f.app));
        EXPECT_EQ(node(tree, mc::toggleAllTelemetry).title, c.title);
        // value(0) yields an empty QKeySequence when there are no shortcuts, so a missing shortcut
        // fails the comparison instead of indexing out of range.
        EXPECT_EQ(node(tree, mc::toggleAllTelemetry).shortcuts.value(0), QKeySequence("Ctrl+Shift+T"));
        f.app->toggleAllTelemetry();
        tree = mc::menuBar(mc::stateOf(*f.app));
        for (const QString &id : {mc::showTelemetryBar, mc::showGMeter, mc::showZBounce, mc::showEnergyBar})
            EXPECT_EQ(node(tree, id).checked, c.afterToggle);
        // The map and the timestamp are never changed by the toggle.
        EXPECT_FALSE(node(tree, mc::showMap).checked);
        EXPECT_TRUE(node(tree, mc::showTimestamp).checked);
        EXPECT_EQ(node(tree, mc::toggleAllTelemetry).title,
                  c.afterToggle ? "Hide All Telemetry" : "Show All Telemetry");
    }
}

TEST(MenuCommands, SpeedUnitRowsAndUndoStates)
{
    // A bare MenuState with no app behind it: undo, redo and the update check start disabled.
    MenuState s;
    s.speedUnit = SpeedUnit::mph;
    auto tree = mc::menuBar(s);
    const MenuNode &units = node(tree, "overlays.speedUnit");
    // Asserted, because the checks below index children 0 to 2.
    ASSERT_EQ(units.children.size(), 3u);
    EXPECT_EQ(units.children[0].title, "System locale (auto)");
    EXPECT_EQ(units.children[1].title, "km/h");
    EXPECT_EQ(units.children[2].title, "mph");
    EXPECT_FALSE(units.children[0].checked);
    EXPECT_TRUE(units.children[2].checked);

    EXPECT_FALSE(node(tree, mc::undo).enabled);
    EXPECT_FALSE(node(tree, mc::redo).enabled);
    EXPECT_FALSE(node(tree, mc::checkForUpdates).enabled);
    s.canUndo = true;
    s.canCheckForUpdates = true;
    tree = mc::menuBar(s);
    EXPECT_TRUE(node(tree, mc::undo).enabled);
    EXPECT_EQ(node(tree, mc::undo).title, "Undo"); // fixed title
    EXPECT_EQ(node(tree, mc::redo).shortcuts.value(0), QKeySequence("Ctrl+Shift+Z"));
    EXPECT_TRUE(node(tree, mc::checkForUpdates).enabled);

    // Help holds What's New, the help, the update check and About, in that order.
    const MenuNode &help = tree.back();
    QStringList ids;
    // Only item nodes are collected, so other kinds of node, such as separators, do not affect the
    // order check.
    for (const MenuNode &n : help.children)
        if (n.kind == MenuNode::Kind::item)
            ids << n.id;
    EXPECT_EQ(ids, QStringList({mc::whatsNew, mc::help, mc::checkForUpdates, mc::about}));
}

TEST(MenuCommands, ActionsStayInStepAndUndoGoesThroughTheCoordinator)
{
    // An unknown stored unit is expected to leave the "auto" row checked.
    AppFixture f(Json{{"speedUnit", "parsecs"}});
    QMenuBar bar;
    int undone = 0;
    std::unique_ptr<MenuBarBinder> binder;
    binder = std::make_unique<MenuBarBinder>(
        &bar, [&] { return mc::menuBar(mc::stateOf(*f.app)); },
        [&](const QString &id) {
            // Undo reaches the coordinator's action only while it reports canUndo. The map entry
            // flips the app setting, and every other id is ignored.
            if (id == mc::undo && f.undo.canUndo())
                f.undo.undoAction()();
            if (id == mc::showMap)
                f.app->setShowMap(!f.app->showMap());
        });
    // Without this connection, changes made on the app side would not reach the actions' check
    // marks or titles.
    QObject::connect(f.app.get(), &VantorelProApp::commandsChanged, binder.get(), &MenuBarBinder::refresh);

    EXPECT_TRUE(binder->action(mc::speedUnitId(SpeedUnit::auto_))->isChecked());
    QAction *undo = binder->action(mc::undo);
    EXPECT_FALSE(undo->isEnabled());
    f.undo.setUndoAction([&] { ++undone; });
    f.undo.setCanUndo(true);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(undone, 1);

    QAction *map = binder->action(mc::showMap);
    EXPECT_TRUE(map->isChecked());
    map->trigger();
    EXPECT_FALSE(map->isChecked());
    // The toggle is stored at once, not just shown.
    EXPECT_EQ(f.stored("showMap"), Json(false));
    map->trigger();
    EXPECT_TRUE(map->isChecked());

    // A switch flipped elsewhere moves the check mark; so does the toggle's title.
    f.app->toggleAllTelemetry();
    EXPECT_FALSE(binder->action(mc::showGMeter)->isChecked());
    EXPECT_EQ(binder->action(mc::toggleAllTelemetry)->text(), "Show All Telemetry");
}

} // namespace menu_commands_test
