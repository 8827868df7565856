// The question whether the maps may go online, through the real viewer window of a generated
// event with positions, its settings driving the program's map sources and a loopback server
// standing in for the tile server and the address service: nothing reaches the server before
// the answer or after "Keep Offline", tiles and addresses do after "Use Online Maps", and the
// question is asked once for good.

#include "ui/viewer/OnlineMapsPrompt.h"
#include "model/MapSettings.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/ClipKeyWatcher.h"
#include "sample/SampleFootage.h"
#include "support/MapFixture.h"
#include "support/MapTestServer.h"
#include "support/UserInput.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MiniMapModel.h"
#include "viewer/ViewerViewModel.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

namespace online_maps_prompt_test
{

using window_test::pumpFor;
using window_test::waitUntil;

namespace
{
// Tiles for any path under /tiles, an address for /reverse.
MapTestServer::Handler tilesAndAddresses()
{
    return [tiles = MapTestServer::weekLongTiles()](const MapTestServer::Request &request) {
        if (request.path.startsWith("/reverse")) {
            MapTestServer::Reply reply;
            reply.headers = {{"Content-Type", "application/json"}};
            reply.body = R"({"address": {"road": "Privacy Road", "city": "Testville"}})";
            return reply;
        }
        return tiles(request);
    };
}

int addressRequests(const MapTestServer &server)
{
    int n = 0;
    for (const MapTestServer::Request &r : server.seen())
        n += r.path.startsWith("/reverse") ? 1 : 0;
    return n;
}

// Events of 16 s with a drive (positions in the samples and in "event.json") in one library
// whose settings name the loopback server as tile server and address service; the program's map
// sources follow those settings as in the program, with caches of the test's own.
struct OnlineFixture {
    MapTestServer server{tilesAndAddresses()};
    QTemporaryDir dir;
    QString settingsPath;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MapSettingsBinding> binding;

    OnlineFixture()
    {
        MapServices::shared().setCacheRoot(dir.filePath(QStringLiteral("cache")));
        settingsPath = dir.filePath(QStringLiteral("defaults.json"));
        defaults = std::make_unique<UserDefaults>(settingsPath);
        defaults->setString(QString::fromLatin1(mapsettings::tileSourceKey), QStringLiteral("custom"));
        defaults->setString(QString::fromLatin1(mapsettings::tileTemplateKey), server.tileTemplate());
        defaults->setString(QString::fromLatin1(mapsettings::geocoderURLKey), server.base());
        binding = std::make_unique<MapSettingsBinding>(*defaults, MapServices::shared());
    }
    ~OnlineFixture()
    {
        binding.reset();
        MapServices::shared().configure({});
        MapServices::shared().setCacheRoot(QString());
        OrderedFileWriter::shared()->flushAll();
    }
    // The program started again on the same settings file.
    void restart()
    {
        binding.reset();
        OrderedFileWriter::shared()->flushAll();
        defaults = std::make_unique<UserDefaults>(settingsPath);
        binding = std::make_unique<MapSettingsBinding>(*defaults, MapServices::shared());
    }
    QString event(int hour)
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(hour, 0, 0));
        spec.minutes = 2;
        spec.secondsPerMinute = 8;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front")};
        return sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec);
    }
    std::optional<bool> storedChoice() const
    {
        return defaults->boolValue(QString::fromLatin1(mapsettings::useOnlineServicesKey));
    }
};

// Plays until the map has glided to the car and asked for the address there, then waits until
// the map at rest is drawn: whatever the map sources may send has been sent by then.
void followTheCar(ViewerView &view)
{
    ViewerViewModel &vm = view.viewModel();
    ViewerMiniMap &map = view.miniMap();
    vm.play();
    ASSERT_TRUE(waitUntil([&] { return map.model().lastGeocodedCoord().has_value(); }, 60000));
    vm.pause(true);
    ASSERT_TRUE(waitUntil([&] { return !map.isAnimating() && !map.mapInFlight(); }));
}

// Moves the playhead between two far places until the map asks for another address, then waits
// for the map at rest.
void askForAnotherAddress(ViewerView &view)
{
    ViewerViewModel &vm = view.viewModel();
    ViewerMiniMap &map = view.miniMap();
    const double before = map.model().lastGeocodeTime();
    bool late = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (map.model().lastGeocodeTime() != before)
                return true;
            vm.seek(MediaTime::fromSeconds(late ? 14 : 4));
            late = !late;
            pumpFor(150);
            return false;
        },
        60000));
    ASSERT_TRUE(waitUntil([&] { return !map.isAnimating() && !map.mapInFlight(); }));
}

QAbstractButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}
} // namespace

TEST(OnlineMapsPrompt, NothingGoesOutBeforeTheAnswerNorAfterKeepOffline)
{
    OnlineFixture fx;
    const QString folder = fx.event(9);
    ASSERT_FALSE(folder.isEmpty());
    ViewerWindow window(folder, *fx.defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();

    // The event has positions: the question comes, window-modal, naming what goes where.
    ASSERT_TRUE(waitUntil([&] { return window.onlineMapsQuestion() != nullptr; }));
    QMessageBox *question = window.onlineMapsQuestion();
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_EQ(question->text(), QStringLiteral("Show street maps and addresses?"));
    const QString details = question->informativeText();
    EXPECT_TRUE(details.contains(QStringLiteral("map positions around the car are sent to 127.0.0.1")))
        << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("GPS positions are sent to 127.0.0.1")))
        << details.toStdString();
    ASSERT_TRUE(buttonNamed(question, QStringLiteral("Use Online Maps")));
    QAbstractButton *offline = buttonNamed(question, QStringLiteral("Keep Offline"));
    ASSERT_TRUE(offline);

    // Unanswered: the map follows the car on the grid and asks the address service of nothing.
    followTheCar(view);
    EXPECT_FALSE(view.miniMap().tiles()->online());
    EXPECT_EQ(fx.server.requests(), 0);

    user_input::click(offline);
    EXPECT_EQ(fx.storedChoice(), std::optional<bool>(false));
    EXPECT_TRUE(waitUntil([&] { return window.onlineMapsQuestion() == nullptr; }));
    askForAnotherAddress(view);
    EXPECT_EQ(fx.server.requests(), 0);
    EXPECT_NE(view.miniMap().street(), std::optional<QString>(QStringLiteral("Privacy Road")));
}

TEST(OnlineMapsPrompt, UseOnlineMapsFetchesTilesAndAddresses)
{
    OnlineFixture fx;
    const QString folder = fx.event(10);
    ASSERT_FALSE(folder.isEmpty());
    ViewerWindow window(folder, *fx.defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ASSERT_TRUE(waitUntil([&] { return window.onlineMapsQuestion() != nullptr; }));
    followTheCar(view);
    EXPECT_EQ(fx.server.requests(), 0);

    QAbstractButton *online = buttonNamed(window.onlineMapsQuestion(), QStringLiteral("Use Online Maps"));
    ASSERT_TRUE(online);
    user_input::click(online);
    EXPECT_EQ(fx.storedChoice(), std::optional<bool>(true));
    // The open window's map fetches its tiles at once, and its next address comes from the service.
    EXPECT_TRUE(waitUntil([&] { return fx.server.requests() > 0; }));
    EXPECT_TRUE(view.miniMap().tiles()->online());
    askForAnotherAddress(view);
    EXPECT_TRUE(waitUntil([&] { return addressRequests(fx.server) > 0; }));
    EXPECT_TRUE(waitUntil(
        [&] { return view.miniMap().street() == std::optional<QString>(QStringLiteral("Privacy Road")); }));
}

TEST(OnlineMapsPrompt, AskedOnceForEveryWindowAndAfterARestart)
{
    OnlineFixture fx;
    const QString first = fx.event(11);
    const QString second = fx.event(12);
    const QString third = fx.event(13);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    ASSERT_FALSE(third.isEmpty());
    auto one = std::make_unique<ViewerWindow>(first, *fx.defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showReady(*one, QSize(1280, 800)));
    ASSERT_TRUE(waitUntil([&] { return one->onlineMapsQuestion() != nullptr; }));

    // A second event opened while the question shows asks nothing more.
    auto two = std::make_unique<ViewerWindow>(second, *fx.defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showReady(*two, QSize(1280, 800)));
    followTheCar(*two->view());
    EXPECT_EQ(two->onlineMapsQuestion(), nullptr);

    // Left unanswered (its window closed): the other window asks.
    one.reset();
    ASSERT_TRUE(waitUntil([&] { return two->onlineMapsQuestion() != nullptr; }));
    user_input::click(buttonNamed(two->onlineMapsQuestion(), QStringLiteral("Keep Offline")));
    EXPECT_EQ(fx.storedChoice(), std::optional<bool>(false));
    two.reset();

    // Answered: neither the next event nor the program started again asks.
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "the next event");
        if (restarted)
            fx.restart();
        ViewerWindow next(restarted ? third : second, *fx.defaults, AppPools::current());
        ASSERT_TRUE(viewer_window_test::showReady(next, QSize(1280, 800)));
        followTheCar(*next.view());
        EXPECT_EQ(next.onlineMapsQuestion(), nullptr);
        EXPECT_EQ(fx.storedChoice(), std::optional<bool>(false));
    }
    EXPECT_EQ(fx.server.requests(), 0);
}

// An event whose camera files the car encrypted, their keys not here: the viewer shows the notice
// in place of the cameras and asks nothing about the maps over it, though the event has positions;
// once the keys arrive and the files open, the question comes.
TEST(OnlineMapsPrompt, NotAskedOverTheNoticeOfLockedClipsButOnceTheFilesOpen)
{
    OnlineFixture fx;
    const QString folder = fx.event(14);
    ASSERT_FALSE(folder.isEmpty());
    QString error;
    const std::vector<sample::EncryptedFileKey> keys = sample::encryptEventFolder(folder, 41, &error);
    ASSERT_FALSE(keys.empty()) << error.toStdString();
    ViewerWindow window(folder, *fx.defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));
    ASSERT_TRUE(waitUntil([&] { return window.encryptedClipsNotice() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return window.view()->miniMap().hasPositions(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.onlineMapsQuestion(), nullptr);

    // Another program stores the keys: the notice goes, the event is read again, and now it asks.
    const auto entries = ClipKeyStore::decode(sample::keysDocument(keys), &error);
    ASSERT_TRUE(entries && ClipKeyStore::shared().add(*entries, &error)) << error.toStdString();
    ClipKeyWatcher::shared().notifyChanged();
    ASSERT_TRUE(waitUntil([&] { return window.encryptedClipsNotice() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return window.onlineMapsQuestion() != nullptr; }));
    EXPECT_TRUE(window.onlineMapsQuestion()->isVisible());
    EXPECT_EQ(fx.server.requests(), 0);
}

} // namespace online_maps_prompt_test
