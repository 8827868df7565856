#include "app/MenuCommands.h"
#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "app/MenuBarBinder.h"
#include "library/LibraryViewModel.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/AudioUndoName.h"
#include "viewer/ViewerViewModel.h"

#include <QAction>
#include <QMenuBar>

namespace menu_commands_test
{

namespace mc = menucommands;

namespace
{
const MenuNode &node(const std::vector<MenuNode> &tree, const QString &id)
{
    for (const MenuNode &m : tree)
        if (const MenuNode *n = m.find(id))
            return *n;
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
        f.defaults->setBool("showMap", false);
        auto tree = mc::menuBar(mc::stateOf(*f.app));
        EXPECT_EQ(node(tree, mc::toggleAllTelemetry).title, c.title);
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
    MenuState s;
    s.speedUnit = SpeedUnit::mph;
    auto tree = mc::menuBar(s);
    const MenuNode &units = node(tree, "overlays.speedUnit");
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
    EXPECT_EQ(node(tree, mc::undo).title, "Undo") << "a step without a name";
    s.undoActionName = "Rename Event";
    s.redoActionName = "Add Edit";
    tree = mc::menuBar(s);
    EXPECT_EQ(node(tree, mc::undo).title, "Undo Rename Event");
    EXPECT_EQ(node(tree, mc::redo).title, "Redo") << "nothing to redo names nothing";
    s.canRedo = true;
    s.redoActionName = "Rock & Roll";
    tree = mc::menuBar(s);
    EXPECT_EQ(node(tree, mc::redo).title, "Redo Rock && Roll") << "shown as written";
    EXPECT_EQ(node(tree, mc::redo).shortcuts.value(0), QKeySequence("Ctrl+Shift+Z"));
    EXPECT_TRUE(node(tree, mc::checkForUpdates).enabled);

    // Help holds What's New, the help, the update check and About, in that order.
    const MenuNode &help = tree.back();
    QStringList ids;
    for (const MenuNode &n : help.children)
        if (n.kind == MenuNode::Kind::item)
            ids << n.id;
    EXPECT_EQ(ids, QStringList({mc::whatsNew, mc::help, mc::checkForUpdates, mc::about}));
}

TEST(MenuCommands, ActionsStayInStepAndUndoGoesThroughTheCoordinator)
{
    AppFixture f(Json{{"speedUnit", "parsecs"}});
    QMenuBar bar;
    int undone = 0;
    std::unique_ptr<MenuBarBinder> binder;
    binder = std::make_unique<MenuBarBinder>(
        &bar, [&] { return mc::menuBar(mc::stateOf(*f.app)); },
        [&](const QString &id) {
            if (id == mc::undo && f.undo.canUndo())
                f.undo.undoAction()();
            if (id == mc::showMap)
                f.app->setShowMap(!f.app->showMap());
        });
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
    EXPECT_EQ(f.stored("showMap"), Json(false));
    map->trigger();
    EXPECT_TRUE(map->isChecked());

    // A switch flipped elsewhere moves the check mark; so does the toggle's title.
    f.app->toggleAllTelemetry();
    EXPECT_FALSE(binder->action(mc::showGMeter)->isChecked());
    EXPECT_EQ(binder->action(mc::toggleAllTelemetry)->text(), "Show All Telemetry");
}

TEST(MenuCommands, UndoAndRedoNameTheStepOfTheActiveScreen)
{
    AppFixture f;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 3;
    spec.fps = 10;
    spec.cameras = {"front"};
    ASSERT_FALSE(sample::writeEvent(f.dir.filePath("TeslaCam/SavedClips"), spec).isEmpty());
    {
        UndoCoordinator undo;
        LibraryViewModel importer(*f.defaults, undo);
        importer.importFolders({f.dir.filePath("TeslaCam")});
        ASSERT_TRUE(window_test::waitUntil([&] { return !importer.isImporting(); }));
    }
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());
    MainWindow window(*f.app, MainWindow::defaultContent());
    window.show();
    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    ASSERT_TRUE(content);
    LibraryWindowController &controller = content->controller();
    ASSERT_TRUE(window_test::waitUntil([&] { return controller.model().isLoaded(); }));
    ASSERT_EQ(controller.list().ordered.size(), 1);
    QAction *undo = window.menus().action(mc::undo);
    QAction *redo = window.menus().action(mc::redo);
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->text(), "Undo");

    // The library's steps by their names.
    controller.model().renameEvent(controller.list().ordered.first(), QStringLiteral("Trip"));
    EXPECT_EQ(undo->text(), "Undo Rename Event");
    controller.model().toggleTag(EventTag::red, controller.list().ordered.first());
    EXPECT_EQ(undo->text(), "Undo Toggle Tag");
    undo->trigger();
    EXPECT_EQ(undo->text(), "Undo Rename Event");
    EXPECT_EQ(redo->text(), "Redo Toggle Tag");

    // The open viewer's steps by theirs; Redo names what Undo took back.
    controller.openEvent(controller.list().ordered.first());
    ViewerWindow *viewer = nullptr;
    ASSERT_TRUE(window_test::waitUntil([&] {
        viewer = window.findChild<ViewerWindow *>();
        return viewer && viewer->view();
    }));
    ViewerViewModel &vm = viewer->view()->viewModel();
    ASSERT_TRUE(window_test::waitUntil([&] { return !vm.cachedVideoSize().isEmpty(); }));
    vm.seek(MediaTime::fromSeconds(1.5, 600));
    vm.splitAtPlayhead();
    EXPECT_EQ(undo->text(), "Undo Add Edit");
    vm.setInPoint(MediaTime::fromSeconds(0.5, 600));
    EXPECT_EQ(undo->text(), "Undo Set In Point");
    undo->trigger();
    EXPECT_EQ(undo->text(), "Undo Add Edit");
    EXPECT_EQ(redo->text(), "Redo Set In Point");
    undo->trigger();
    EXPECT_EQ(undo->text(), "Undo");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo Add Edit");
    redo->trigger();
    EXPECT_EQ(undo->text(), "Undo Add Edit");
    EXPECT_EQ(redo->text(), "Redo Set In Point");
}

TEST(MenuCommands, AnAudioStepIsNamedByWhatItChanged)
{
    AudioUndoSnapshot before;
    AudioUndoSnapshot after = before;
    AudioSegment voice;
    voice.id = QUuid::createUuid();
    voice.relativePath = QStringLiteral("voiceovers/voice.wav");
    after.voiceSegments = {voice};
    EXPECT_EQ(audioUndoActionName(before, after), "Add Voice-Over");
    EXPECT_EQ(audioUndoActionName(after, before), "Delete Voice-Over");
    AudioUndoSnapshot moved = after;
    moved.voiceSegments[0].startOffset = 2;
    EXPECT_EQ(audioUndoActionName(after, moved), "Move Voice-Over");
    AudioUndoSnapshot louder = before;
    louder.musicVolume = 0.5;
    EXPECT_EQ(audioUndoActionName(before, louder), "Music Volume");
    louder.sfxFadeIn = 1;
    EXPECT_EQ(audioUndoActionName(before, louder), "Audio Changes");
    AudioUndoSnapshot song = before;
    song.musicURL = QUrl::fromLocalFile(QStringLiteral("/music/song.m4a"));
    EXPECT_EQ(audioUndoActionName(before, song), "Choose Music");
    EXPECT_EQ(audioUndoActionName(song, before), "Remove Music");
}

} // namespace menu_commands_test
