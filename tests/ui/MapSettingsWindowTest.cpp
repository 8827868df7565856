// The settings window's "Map" section as a user drives it, the program's map sources following
// the stored settings, and the viewer's mini-map drawn on a street map from an MBTiles file.

#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "app/MenuCommands.h"
#include "model/MapSettings.h"
#include "platform/AppPools.h"
#include "platform/Scheduler.h"
#include "platform/map/MapTileProvider.h"
#include "platform/map/ReverseGeocoder.h"
#include "support/MapFixture.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/viewer/ViewerMiniMap.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

namespace map_settings_window_test
{

namespace
{
// Pumps events in 10 ms slices until `done` holds or `ms` pass, then asks `done` once more for the
// result.
bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Sends a left press and release at `at`, or at the widget's centre when `at` is empty. The global
// position comes from mapToGlobal.
void click(QWidget *widget, std::optional<QPoint> at = std::nullopt)
{
    const QPointF p = at.value_or(widget->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, p, widget->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, widget->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A code of 0 with text sends a typed character that has no key code. Each press is followed by
// its release.
void key(QWidget *widget, int code, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Clears the field by selecting all and pressing Backspace, types the text one character at a
// time, then presses Return. Return is what makes the field commit the text, as a user's Enter
// would.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    key(field, Qt::Key_Backspace);
    for (const QChar c : text)
        key(field, 0, QString(c));
    key(field, Qt::Key_Return);
}
} // namespace

TEST(MapSettingsWindowTest, EveryControlStoresItsSettingAndTheMapSourcesFollow)
{
    AppFixture f;
    // The binding connects the stored defaults to `services`. With nothing stored yet, the config
    // shows the built-in sources and online is off.
    MapServices services;
    MapSettingsBinding binding(*f.defaults, services);
    // Nothing stored: OpenStreetMap's tiles and addresses, offline until the user says yes.
    EXPECT_EQ(services.config().tiles.location, MapTileSource::openStreetMapTemplate());
    EXPECT_EQ(services.config().geocoderUrl, QStringLiteral("https://nominatim.openstreetmap.org"));
    EXPECT_FALSE(services.config().online);
    EXPECT_FALSE(services.tiles()->online());

    QString offered;
    SettingsWindow window(*f.defaults, nullptr,
                          [&](QWidget *, std::function<void(std::optional<QString>)> done) {
                              done(offered.isEmpty() ? std::nullopt : std::optional<QString>(offered));
                          });
    window.show();
    EXPECT_FALSE(window.onlineSwitch()->isChecked());
    EXPECT_EQ(window.onlineSwitch()->text(), QStringLiteral("Use online map services"));
    EXPECT_FALSE(window.templateField()->isEnabled());

    // The switch turns both online services on, and off again, at once.
    click(window.onlineSwitch(), QPoint(8, window.onlineSwitch()->height() / 2));
    EXPECT_EQ(f.stored(mapsettings::useOnlineServicesKey), Json(true));
    EXPECT_TRUE(services.config().online);
    EXPECT_TRUE(services.tiles()->online());
    EXPECT_TRUE(window.geocoderField()->isEnabled());
    click(window.onlineSwitch(), QPoint(8, window.onlineSwitch()->height() / 2));
    EXPECT_EQ(f.stored(mapsettings::useOnlineServicesKey), Json(false));
    EXPECT_FALSE(services.config().online);
    EXPECT_FALSE(services.tiles()->online());
    EXPECT_FALSE(window.geocoderField()->isEnabled());
    click(window.onlineSwitch(), QPoint(8, window.onlineSwitch()->height() / 2));
    EXPECT_TRUE(services.config().online);

    // Another tile server: a template that is no web address shows the problem and the grid.
    window.sourceBox()->setFocus();
    // One step down from the default source selects the custom template, which is stored as
    // "custom" and enables the template field.
    key(window.sourceBox(), Qt::Key_Down);
    EXPECT_EQ(f.stored(mapsettings::tileSourceKey), Json("custom"));
    EXPECT_TRUE(window.templateField()->isEnabled());
    // A file: template is not accepted as a tile server. The tile source kind becomes none and the
    // problem label shows.
    typeInto(window.templateField(), QStringLiteral("file:///etc/{z}/{x}/{y}"));
    EXPECT_EQ(services.config().tiles.kind, MapTileSource::Kind::none);
    EXPECT_FALSE(window.problemLabel()->isHidden());
    // An http template is accepted as an online source, and the problem label hides again.
    typeInto(window.templateField(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    EXPECT_EQ(services.config().tiles,
              (MapTileSource{MapTileSource::Kind::online, "http://127.0.0.1:9/{z}/{x}/{y}.png"}));
    EXPECT_TRUE(window.problemLabel()->isHidden());

    // A file chosen: the MBTiles source, stored and in use; a cancelled choice changes nothing.
    click(window.chooseFileButton());
    EXPECT_EQ(services.config().tiles.kind, MapTileSource::Kind::online);
    // With a path offered, the MBTiles source is stored and used, and the combo box switches to
    // it.
    offered = f.dir.filePath(QStringLiteral("city.mbtiles"));
    click(window.chooseFileButton());
    EXPECT_EQ(f.stored(mapsettings::mbtilesPathKey), Json(offered.toStdString()));
    EXPECT_EQ(services.config().tiles, (MapTileSource{MapTileSource::Kind::mbtiles, offered}));
    EXPECT_EQ(window.sourceBox()->currentText(), QStringLiteral("MBTiles file"));
    EXPECT_EQ(window.fileField()->text(), offered);

    // None: the grid.
    window.sourceBox()->setFocus();
    // From "MBTiles file", one step down reaches "None (grid only)", and the provider then draws
    // no tiles.
    key(window.sourceBox(), Qt::Key_Down);
    EXPECT_EQ(window.sourceBox()->currentText(), QStringLiteral("None (grid only)"));
    EXPECT_FALSE(services.tiles()->drawsTiles());

    // The address service.
    typeInto(window.geocoderField(), QStringLiteral("http://127.0.0.1:9/geo"));
    EXPECT_EQ(services.config().geocoderUrl, QStringLiteral("http://127.0.0.1:9/geo"));
    // Clearing the field stores an empty geocoder URL rather than falling back to the default
    // address.
    typeInto(window.geocoderField(), QString());
    EXPECT_TRUE(services.config().geocoderUrl.isEmpty());
    EXPECT_TRUE(window.attributionLabel()->text().contains(QStringLiteral("© OpenStreetMap contributors")));

    // A window opened later shows what is stored.
    SettingsWindow again(*f.defaults);
    EXPECT_EQ(again.sourceBox()->currentText(), QStringLiteral("None (grid only)"));
    EXPECT_EQ(again.fileField()->text(), offered);
}

TEST(MapSettingsWindowTest, TheFileMenuOpensTheSettingsWindow)
{
    AppFixture f;
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());
    MainWindow window(*f.app, [](MainWindow *) { return new QWidget; });
    window.show();
    // Rebuilds the menu tree from the app's state. The settings entry is looked for among the
    // first top-level menu's children.
    const auto tree = menucommands::menuBar(menucommands::stateOf(*f.app));
    bool listed = false;
    for (const MenuNode &n : tree.front().children)
        if (n.id == menucommands::settings) {
            listed = true;
            EXPECT_EQ(n.title, QStringLiteral("Settings…"));
            EXPECT_EQ(n.shortcuts.value(0), QKeySequence(QStringLiteral("Ctrl+,")));
        }
    EXPECT_TRUE(listed);
    window.perform(menucommands::settings);
    auto *settings = window.findChild<SettingsWindow *>();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    // Asking again must reuse the open window instead of adding a second child.
    window.perform(menucommands::settings); // the same window again
    EXPECT_EQ(window.findChildren<SettingsWindow *>().size(), 1);
}

TEST(MapSettingsWindowTest, CloseAndEscapePutTheWindowAwayKeepingWhatWasTyped)
{
    AppFixture f;
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());
    MainWindow window(*f.app, [](MainWindow *) { return new QWidget; });
    window.show();
    window.perform(menucommands::settings);
    // QPointer turns null if the window is deleted, so the waits below accept either deleted or
    // hidden.
    QPointer<SettingsWindow> settings = window.findChild<SettingsWindow *>();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->isVisible());

    // The standard Close button, at the bottom of the window, closes it.
    QPushButton *close = nullptr;
    // The '&' mnemonic marker is removed before the text is compared with "Close".
    for (QPushButton *b : settings->findChildren<QPushButton *>())
        if (b->text().remove(QLatin1Char('&')) == QStringLiteral("Close"))
            close = b;
    ASSERT_TRUE(close) << "no Close button";
    EXPECT_TRUE(close->isVisibleTo(settings));
    // The Close button must sit below the attribution label, at the window's foot.
    EXPECT_GT(close->mapTo(settings.data(), QPoint(0, 0)).y(),
              settings->attributionLabel()->mapTo(settings.data(), QPoint(0, 0)).y());
    click(close);
    EXPECT_TRUE(waitUntil([&] { return !settings || !settings->isVisible(); }));

    // Escape closes it too; a tile address typed but not finished is kept.
    window.perform(menucommands::settings);
    settings = window.findChild<SettingsWindow *>();
    ASSERT_TRUE(settings && settings->isVisible());
    // Selects the custom source, then types a template with no Return, so the text is never
    // committed by the field itself.
    settings->sourceBox()->setFocus();
    key(settings->sourceBox(), Qt::Key_Down);
    ASSERT_TRUE(settings->templateField()->isEnabled());
    settings->templateField()->setFocus();
    for (const QChar c : QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"))
        key(settings->templateField(), 0, QString(c));
    key(settings->templateField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !settings || !settings->isVisible(); }));
    // Escape closes the window, but the typed template must still be stored.
    EXPECT_EQ(f.stored(mapsettings::tileTemplateKey), Json("http://127.0.0.1:9/{z}/{x}/{y}.png"));
}

// A problem that appears under the fields pushes what follows down: the window grows so that
// the credit below keeps its lines whole and lies under the problem, never over it.
TEST(MapSettingsWindowTest, AProblemShownMakesRoomForItselfAndTheCreditBelow)
{
    AppFixture f;
    // This chooser never calls `done`. This test does not use the file choice.
    SettingsWindow window(*f.defaults, nullptr,
                          [](QWidget *, std::function<void(std::optional<QString>)>) {});
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    QApplication::processEvents();
    ASSERT_TRUE(window.problemLabel()->isHidden());

    window.sourceBox()->setFocus();
    key(window.sourceBox(), Qt::Key_Down);
    // A file: template is refused, which brings up the problem label under the fields.
    typeInto(window.templateField(), QStringLiteral("file:///etc/{z}/{x}/{y}"));
    ASSERT_FALSE(window.problemLabel()->isHidden());
    QLabel *problem = window.problemLabel();
    QLabel *credit = window.attributionLabel();
    // Layout settles asynchronously. Each label's height must reach its heightForWidth at its
    // current width, meaning its wrapped lines fit, within 5 s.
    ASSERT_TRUE(waitUntil(
        [&] {
            return problem->height() >= problem->heightForWidth(problem->width()) &&
                   credit->height() >= credit->heightForWidth(credit->width());
        },
        5000))
        << "problem " << problem->height() << " of " << problem->heightForWidth(problem->width())
        << ", credit " << credit->height() << " of " << credit->heightForWidth(credit->width());
    // The credit's top must be at or below the problem's bottom, so the two never overlap.
    EXPECT_GE(credit->y(), problem->geometry().bottom()) << "the credit lies under the problem";
}

TEST(MapSettingsWindowTest, TheMiniMapDrawsArrivingTilesDarkWithTheCredit)
{
    QTemporaryDir dir;
    const GeoCoordinate at{51.5074, -0.1278};
    const QString file = dir.filePath(QStringLiteral("london.mbtiles"));
    // An MBTiles file holding tiles around the coordinate, with a credit string for the map to
    // draw.
    ASSERT_TRUE(mapfixture::writeMBTiles(file, mapfixture::tilesAround(at, 13, 17, 3), "&copy; London Maps"));
    // A manual scheduler, so time in the map advances only when the test moves it.
    ManualScheduler time;
    ViewerMiniMap map(time, AppPools::current().general());
    auto tiles = MapTileProvider::create({MapTileSource{MapTileSource::Kind::mbtiles, file}});
    map.setTiles(tiles);
    EventMetadata event;
    event.latitude = at.latitude;
    event.longitude = at.longitude;
    map.setEventMetadata(event);
    map.shown(std::nullopt);
    int changed = 0;
    // Counts `changed` signals. A new image is expected only after at least one arrives.
    QObject::connect(&map, &ViewerMiniMap::changed, [&changed] { ++changed; });
    const QImage before = map.image(1.0);
    // The first picture never waits: the grid, and the tiles start loading.
    const QPoint probe(90, 60);
    EXPECT_LT(qGray(before.pixel(probe)), 60);
    // Waits for a change signal and a different probe colour, which means a tile has been painted
    // there.
    ASSERT_TRUE(waitUntil([&] { return changed > 0 && map.image(1.0).pixel(probe) != before.pixel(probe); }));
    const QImage after = map.image(1.0);
    // The tile under the probe, in the dark look.
    const MapProjection projection(MapCamera{at, 1500, 0}, QSizeF(180, 210));
    const int z = maptiles::zoomFor(projection.mercatorPerPixel());
    // The probe's pixel centre (+0.5) is projected to a coordinate, then placed in a tile at zoom
    // `z`.
    const maptiles::Placement p =
        maptiles::placement(projection.coordinate(QPointF(probe) + QPointF(0.5, 0.5)), z);
    // The expected colour is the fixture's tile image with the dark look applied, read at the same
    // tile pixel.
    const QColor expected =
        MapTileProvider::applyLook(MapTestServer::tileImage(z, p.key.x, p.key.y), MapLook::dark)
            .pixelColor(int(p.pixel.x()), int(p.pixel.y()));
    // Undoes premultiplied alpha before comparing channels, each within 6 of the expected value.
    const QColor got = QColor::fromRgba(qUnpremultiply(after.pixel(probe)));
    EXPECT_NEAR(got.red(), expected.red(), 6);
    EXPECT_NEAR(got.green(), expected.green(), 6);
    EXPECT_NEAR(got.blue(), expected.blue(), 6);
    // The credit at the foot of the frame, over the fade.
    int light = 0;
    // Counts light, mostly opaque pixels in a band near the frame's foot. More than 15 of them
    // shows the credit text is drawn there.
    for (int y = 160; y < 178; ++y)
        for (int x = 30; x < 150; ++x)
            if (qAlpha(after.pixel(x, y)) > 100 && qGray(after.pixel(x, y)) > 170)
                ++light;
    EXPECT_GT(light, 15);
}

} // namespace map_settings_window_test
