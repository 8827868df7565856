#include "highlights/CompilationStore.h"
#include "highlights/ReelFootage.h"
#include "highlights/ReelPreviewPlayer.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "support/UserInput.h"
#include "support/WindowWait.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/highlights/CompilationView.h"
#include "ui/highlights/ReelClipFrameCache.h"
#include "ui/highlights/ReelClipListView.h"
#include "ui/highlights/ReelEditorText.h"
#include "platform/Scheduler.h"
#include "viewer/media/VirtualClock.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace reel_editor_window_test
{

namespace
{
using Kind = ReelClipListLayout::Kind;

struct WindowSavePanel : ExportSavePanel {
    std::optional<QString> chooseFile(const ExportSavePanelRequest &) override { return answer; }
    std::optional<QString> answer;
};

CompilationClip windowClip(const QString &name, double in = 0, double out = 4)
{
    CompilationClip c;
    c.id = QUuid::createUuid();
    c.eventFolderPath = QStringLiteral("/events/") + name;
    c.eventName = name;
    c.cameraLabel = QStringLiteral("Front");
    c.inSeconds = in;
    c.outSeconds = out;
    return c;
}

// How much darker than the background the pixels of `area` are, summed.
double ink(const QImage &image, const QRect &area, QColor background)
{
    double sum = 0;
    const int base = qGray(background.rgb());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += std::max(0, base - qGray(image.pixel(x, y)));
    return sum;
}

// The real editor of one reel over a store on a temporary file, shown; thumbnails and strobe
// frames come from the given loaders (the camera files are not what these tests look at).
struct EditorBed {
    QTemporaryDir dir;
    CompilationStore store{dir.filePath(QStringLiteral("compilations.json"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ManualScheduler scheduler;
    WindowSavePanel panel;
    Compilation reel;
    std::unique_ptr<CompilationView> view;

    explicit EditorBed(const QString &name = QStringLiteral("Road trip"))
    {
        reel = store.createCompilation(name);
    }
    void open(ReelClipFrameCache::StrobeLoader strobes = {})
    {
        CompilationEditorController::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.savePanel = &panel;
        deps.eventInLibrary = [](const QString &) { return true; };
        deps.reveal = [](const QString &) {};
        deps.services = [] {
            // The generated footage stands for the library's folder.
            CompilationBuild::Services services;
            services.eventRoots = [] { return QStringList{ReelFootage::shared().dir.path()}; };
            return services;
        };
        if (!strobes)
            strobes = [](const CompilationClip &, const std::atomic<bool> *) {
                return std::vector<QImage>{};
            };
        auto frames = std::make_unique<ReelClipFrameCache>(
            AppPools::current().reelFrames(),
            [](const CompilationClip &, const std::atomic<bool> *) { return std::optional<QImage>(); },
            std::move(strobes));
        view = std::make_unique<CompilationView>(store, reel.id, defaults, AppPools::current(), deps, nullptr,
                                                 std::move(frames));
        view->resize(1000, 560);
        view->move(0, 0);
        view->show();
        QCoreApplication::processEvents();
    }
    ReelClipListView *list() const { return view->clipList(); }
    QRect rowOf(int clip) const
    {
        const auto *item = list()->listLayout().find(Kind::clipRow, clip);
        return item ? item->rect : QRect();
    }
    // Lets the store's queued publication rebuild the list.
    void settle() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// What the preview sheet plays for a reel of the first 3 s of the shared event's front camera.
auto buildPreviewOfThreeSeconds()
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.eventFolderPath = ReelFootage::shared().first;
    clip.cameraLabel = QStringLiteral("Front");
    clip.inSeconds = 0;
    clip.outSeconds = 3;
    Compilation reel = Compilation::make(QStringLiteral("P"));
    reel.clips = {clip};
    CompilationBuild::Services services;
    services.eventRoots = [] { return QStringList{ReelFootage::shared().dir.path()}; };
    services.pool = &AppPools::current().general();
    return CompilationBuild::build(reel, true, {}, services, {});
}

} // namespace

// A switch that is off is drawn in a lighter tone (no lighter than a glyph still reads), one that
// is on in the full text colour: clicking the telemetry bar switch of a clip changes what the row
// shows, not only the stored field.
TEST(ReelEditorWindow, OverlaySwitchesLookOnAndOff)
{
    EditorBed bed;
    CompilationClip clip = windowClip(QStringLiteral("A"));
    clip.burnTelemetryBar = true;
    bed.store.addClip(clip, bed.reel.id);
    bed.open();
    const QRect sw = ReelClipListLayout::rowParts(bed.rowOf(0)).switches[0];
    ASSERT_FALSE(sw.isEmpty());
    const QColor background = bed.list()->palette().color(QPalette::Window);
    const double on = ink(bed.list()->grab().toImage(), sw, background);
    ASSERT_GT(on, 0) << "the switch's glyph is drawn";

    user_input::click(bed.list(), sw.center());
    bed.settle();
    ASSERT_FALSE(bed.store.compilation(bed.reel.id)->clips[0].burnTelemetryBar);
    const double off = ink(bed.list()->grab().toImage(), sw, background);
    EXPECT_LT(off, on * 0.7) << "on " << on << ", off " << off;

    user_input::click(bed.list(), sw.center());
    bed.settle();
    EXPECT_NEAR(ink(bed.list()->grab().toImage(), sw, background), on, on * 0.02);
}

// Text that names no clip, dropped on a slot, moves nothing and takes the slot's bar with it.
TEST(ReelEditorWindow, ADropOfOtherTextClearsTheSlotBar)
{
    EditorBed bed;
    bed.store.addClip(windowClip(QStringLiteral("A")), bed.reel.id);
    bed.store.addClip(windowClip(QStringLiteral("B")), bed.reel.id);
    bed.open();
    const auto *slot = bed.list()->listLayout().find(Kind::slot, 1);
    ASSERT_TRUE(slot);
    const QPoint middle = slot->rect.center();
    const QColor accent = bed.list()->palette().color(QPalette::Highlight);
    const auto barShown = [&] {
        const QImage image = bed.list()->grab().toImage();
        return QColor(image.pixel(middle.x(), middle.y())) == accent;
    };
    QMimeData mime;
    mime.setText(QStringLiteral("hello"));
    QDragEnterEvent enter(middle, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bed.list(), &enter);
    ASSERT_TRUE(barShown());
    QDropEvent drop(QPointF(middle), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bed.list(), &drop);
    bed.settle();
    EXPECT_FALSE(barShown());
    EXPECT_FALSE(bed.view->controller().hoverTargetOffset().has_value());
    EXPECT_EQ(bed.store.compilation(bed.reel.id)->clips[0].eventName, QStringLiteral("A"));
}

// A reel's name with "&" shows as typed: in the header and in the move and copy submenus of
// another reel's clips.
TEST(ReelEditorWindow, AmpersandsInNamesShowVerbatim)
{
    EditorBed bed(QStringLiteral("Rock & Roll"));
    const Compilation other = bed.store.createCompilation(QStringLiteral("Fish & Chips"));
    bed.store.addClip(windowClip(QStringLiteral("A")), bed.reel.id);
    bed.open();
    EXPECT_EQ(bed.view->headerName(), QStringLiteral("Rock & Roll"));
    // The name button takes no Alt mnemonic from the "&" (Alt+R would open the rename).
    EXPECT_EQ(bed.view->nameButton()->shortcut(), QKeySequence());

    QMenu *menu = bed.list()->contextMenuFor(bed.store.compilation(bed.reel.id)->clips[0].id);
    QStringList shown;
    for (QAction *action : menu->actions())
        if (action->menu())
            for (QAction *item : action->menu()->actions())
                shown << item->iconText();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Fish & Chips"), QStringLiteral("Fish & Chips")}));
    // Choosing the item copies the clip into that reel.
    menu->actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(bed.store.compilation(other.id)->clips.size(), 1u);
}

// The strobe card of a thumbnail near the screen's left edge stays on the screen.
TEST(ReelEditorWindow, StrobeCardStaysOnTheScreen)
{
    EditorBed bed;
    bed.store.addClip(windowClip(QStringLiteral("A")), bed.reel.id);
    bed.open();
    const QRect thumb = ReelClipListLayout::rowParts(bed.rowOf(0)).thumbnail;
    user_input::moveTo(bed.list(), thumb.center());
    bed.scheduler.advance(0.5);
    QCoreApplication::processEvents();
    ReelStrobeCard *card = bed.view->strobeCard();
    ASSERT_TRUE(card);
    const QRect screen = bed.list()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(card->frameGeometry())) << card->frameGeometry().x() << " " << screen.x();
    user_input::moveTo(bed.list(), QPoint(thumb.right() + 200, thumb.center().y()));
    EXPECT_FALSE(bed.view->strobeCard());
}

// Strobe frames are kept for the clips hovered last only: hovering three clips in turn leaves
// the first one's frames dropped, and the frames kept stay within the cache's bound.
TEST(ReelEditorWindow, StrobeFramesOfEarlierClipsAreDropped)
{
    EditorBed bed;
    for (const char *name : {"A", "B", "C"})
        bed.store.addClip(windowClip(QString::fromLatin1(name)), bed.reel.id);
    bed.open([](const CompilationClip &, const std::atomic<bool> *) {
        // 12 frames of 640 × 480: about 14.7 MB a clip.
        std::vector<QImage> frames;
        for (int i = 0; i < 12; ++i) {
            QImage frame(640, 480, QImage::Format_RGB32);
            frame.fill(QColor(20 * i, 0, 0));
            frames.push_back(frame);
        }
        return frames;
    });
    const std::vector<CompilationClip> clips = bed.store.compilation(bed.reel.id)->clips;
    const auto keptBytes = [&] {
        qint64 bytes = 0;
        for (const CompilationClip &clip : clips)
            for (const QImage &frame : bed.view->frames().strobeFrames(clip.id))
                bytes += frame.sizeInBytes();
        return bytes;
    };
    for (int i = 0; i < 3; ++i) {
        const QRect thumb = ReelClipListLayout::rowParts(bed.rowOf(i)).thumbnail;
        user_input::moveTo(bed.list(), thumb.center());
        bed.scheduler.advance(0.5);
        const QUuid id = clips[i].id;
        ASSERT_TRUE(window_test::waitUntil([&] { return !bed.view->frames().strobeFrames(id).empty(); }));
        user_input::moveTo(bed.list(), QPoint(thumb.right() + 200, thumb.center().y()));
    }
    EXPECT_TRUE(bed.view->frames().strobeFrames(clips[0].id).empty());
    EXPECT_FALSE(bed.view->frames().strobeFrames(clips[2].id).empty());
    EXPECT_LE(keptBytes(), ReelClipFrameCache::kStrobeBytes);
}

// A transition that the clips around it hold short shows the length it plays, and its tooltip
// names the length set: a 1 s white flash after a 1 s clip that a 0.5 s dissolve opens plays
// 0.5 s.
TEST(ReelEditorWindow, TransitionRowsShowTheLengthThatPlays)
{
    EditorBed bed;
    CompilationClip a = windowClip(QStringLiteral("A"), 0, 1);
    CompilationClip b = windowClip(QStringLiteral("B"), 0, 1);
    b.transition = ClipTransition::crossDissolve;
    b.transitionDuration = 0.5;
    CompilationClip c = windowClip(QStringLiteral("C"), 0, 1);
    c.transition = ClipTransition::whiteFlash;
    c.transitionDuration = 1.0;
    for (const CompilationClip &clip : {a, b, c})
        bed.store.addClip(clip, bed.reel.id);
    bed.open();
    EXPECT_DOUBLE_EQ(bed.list()->shownLength(Kind::transition, 2), 0.5);
    EXPECT_DOUBLE_EQ(bed.list()->shownLength(Kind::transition, 1), 0.5);
    const auto tipAt = [&](int clip) -> QString {
        const auto *row = bed.list()->listLayout().find(Kind::transition, clip);
        if (!row)
            return {};
        const auto parts = ReelClipListLayout::pickerParts(row->rect.adjusted(20, 2, -20, -2), false, true);
        QHelpEvent help(QEvent::ToolTip, parts.frames.center(),
                        bed.list()->mapToGlobal(parts.frames.center()));
        QToolTip::hideText();
        window_test::waitUntil([] { return !QToolTip::isVisible(); }, 3000);
        QCoreApplication::sendEvent(bed.list(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(2),
              QStringLiteral("Plays 15f of the 30f set: the clips next to it are too short for more"));
    EXPECT_EQ(tipAt(1), QString()); // plays as set
    // The step down starts from what plays: one press gives 14f at once.
    const auto *row = bed.list()->listLayout().find(Kind::transition, 2);
    ASSERT_TRUE(row);
    const auto parts = ReelClipListLayout::pickerParts(row->rect.adjusted(20, 2, -20, -2), false, true);
    user_input::click(bed.list(), parts.stepDown.center());
    bed.settle();
    EXPECT_EQ(reeleditortext::frameText(bed.store.compilation(bed.reel.id)->clips[2].transitionDuration),
              QStringLiteral("14f"));
    EXPECT_EQ(reeleditortext::frameText(bed.list()->shownLength(Kind::transition, 2)), QStringLiteral("14f"));
    EXPECT_EQ(tipAt(2), QString());
}

// The preview sheet steps one frame per Left or Right wherever the focus is inside it, and a
// pause leaves the picture on the frame under the playhead, from which the next step counts.
TEST(ReelEditorWindow, PreviewKeysStepOneFrameFromThePicture)
{
    auto built = buildPreviewOfThreeSeconds();
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    const ReelBuildResult &result = std::get<ReelBuildResult>(built);
    ASSERT_EQ(result.frameTimescale, 10);
    VirtualClock clock;
    ReelPreviewSheet sheet(result, QSizeF(160, 120), AppPools::current().general(), nullptr, &clock);
    sheet.show();
    ReelPreviewPlayer &player = sheet.player();
    const auto settled = [&] { return window_test::waitUntil([&] { return player.isIdle(); }, 60000); };
    ASSERT_TRUE(player.isPlaying());
    clock.advance(250'000'000); // 0.25 s: frame 2
    player.tick();
    ASSERT_TRUE(settled());
    ASSERT_EQ(player.shownFrame(), 2);
    clock.advance(80'000'000); // 0.33 s: frame 3, not yet asked for
    user_input::press(&sheet, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_FALSE(player.isPlaying());
    ASSERT_TRUE(settled());
    EXPECT_EQ(player.shownFrame(), 3) << "the picture after a pause is the frame under the playhead";

    QWidget *play = sheet.findChild<QWidget *>(QStringLiteral("previewPlay"));
    QWidget *back = sheet.findChild<QWidget *>(QStringLiteral("previewStepBack"));
    QWidget *forward = sheet.findChild<QWidget *>(QStringLiteral("previewStepForward"));
    QWidget *slider = sheet.findChild<QSlider *>();
    QWidget *close = sheet.findChild<QPushButton *>();
    ASSERT_TRUE(play && back && forward && slider && close);
    int expected = 3;
    for (QWidget *focus : {play, back, forward, slider, close}) {
        SCOPED_TRACE(focus->metaObject()->className());
        focus->setFocus();
        user_input::press(focus, Qt::Key_Right);
        ASSERT_TRUE(settled());
        EXPECT_EQ(player.shownFrame(), ++expected);
        user_input::press(focus, Qt::Key_Right);
        user_input::press(focus, Qt::Key_Left);
        ASSERT_TRUE(settled());
        EXPECT_EQ(player.shownFrame(), expected);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_TRUE(sheet.isVisible()); // Space and the arrows never pressed "Close"
    }
}

// Every move of the preview's slider seeks, not only a drag of its handle: a click on its track,
// PageUp (earlier), PageDown (later), Home and End put the player where the handle goes (and show
// that frame), playing on when it played.
TEST(ReelEditorWindow, PreviewSliderSeeksOnEveryMove)
{
    auto built = buildPreviewOfThreeSeconds();
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    const ReelBuildResult &result = std::get<ReelBuildResult>(built);
    VirtualClock clock;
    ReelPreviewSheet sheet(result, QSizeF(160, 120), AppPools::current().general(), nullptr, &clock);
    sheet.show();
    ReelPreviewPlayer &player = sheet.player();
    const auto settled = [&] { return window_test::waitUntil([&] { return player.isIdle(); }, 60000); };
    auto *slider = sheet.findChild<QSlider *>();
    ASSERT_TRUE(slider);
    slider->setFocus();
    user_input::press(&sheet, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_FALSE(player.isPlaying());
    ASSERT_TRUE(settled());
    const double duration = player.duration();
    ASSERT_GT(duration, 2.0);
    const QPoint leftEnd(2, slider->height() / 2);
    const QPoint rightEnd(slider->width() - 3, slider->height() / 2);

    enum Direction { down, up };
    const struct Case {
        const char *what;
        std::function<void()> input;
        Direction direction;
        std::optional<double> at; // where the handle must go, when the input names it
    } cases[] = {
        {"End", [&] { user_input::press(slider, Qt::Key_End); }, up, duration},
        {"PageUp", [&] { user_input::press(slider, Qt::Key_PageUp); }, down, {}},
        {"Home", [&] { user_input::press(slider, Qt::Key_Home); }, down, 0.0},
        {"PageDown", [&] { user_input::press(slider, Qt::Key_PageDown); }, up, {}},
        {"a click on the track's right end", [&] { user_input::click(slider, rightEnd); }, up, duration},
        {"a click on the track's left end", [&] { user_input::click(slider, leftEnd); }, down, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = slider->value();
        c.input();
        const int after = slider->value();
        if (c.direction == up)
            EXPECT_GT(after, before);
        else
            EXPECT_LT(after, before);
        if (c.at) {
            EXPECT_NEAR(after / 1000.0, *c.at, 0.002);
        }
        EXPECT_NEAR(player.currentTime(), after / 1000.0, 0.002) << "the player is where the handle went";
        ASSERT_TRUE(settled());
        EXPECT_EQ(player.shownFrame(), ReelPreviewPlayer::frameIndexAt(after / 1000.0, result.frameTimescale,
                                                                       player.frameCount()));
        EXPECT_FALSE(player.isPlaying());
        // The player's next report leaves the handle where the user put it.
        player.seek(player.currentTime());
        EXPECT_EQ(slider->value(), after);
    }

    // While playing, a jump plays on from where the handle went.
    user_input::press(&sheet, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_TRUE(player.isPlaying());
    user_input::press(slider, Qt::Key_End);
    user_input::press(slider, Qt::Key_PageUp);
    const int jumped = slider->value();
    EXPECT_LT(jumped, int(duration * 1000));
    EXPECT_NEAR(player.currentTime(), jumped / 1000.0, 0.002);
    EXPECT_TRUE(player.isPlaying());
}

// A click on the preview slider's track puts the handle and the player at the time under the
// pointer, playing on when it played; a drag from there scrubs (paused). Home, End, PageUp and
// PageDown move it wherever the focus is inside the sheet.
TEST(ReelEditorWindow, PreviewSliderGoesWhereItIsClicked)
{
    auto built = buildPreviewOfThreeSeconds();
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    const ReelBuildResult &result = std::get<ReelBuildResult>(built);
    VirtualClock clock;
    ReelPreviewSheet sheet(result, QSizeF(640, 480), AppPools::current().general(), nullptr, &clock);
    sheet.show();
    ReelPreviewPlayer &player = sheet.player();
    auto *slider = sheet.findChild<QSlider *>();
    ASSERT_TRUE(slider);
    ASSERT_GT(slider->width(), 300);
    ASSERT_TRUE(player.isPlaying());
    const double duration = player.duration();
    const int y = slider->height() / 2;
    const double seconds = duration / slider->width(); // what one point of the track stands for

    // Playing: a click at the middle, then at three quarters of the track.
    for (double fraction : {0.5, 0.75}) {
        SCOPED_TRACE(fraction);
        user_input::click(slider, QPoint(int(slider->width() * fraction), y));
        EXPECT_NEAR(slider->value() / 1000.0, duration * fraction, 20 * seconds);
        EXPECT_NEAR(player.currentTime(), slider->value() / 1000.0, 0.002);
        EXPECT_TRUE(player.isPlaying()) << "a click plays on";
    }
    // A press on the track and a drag on from there: the handle follows the pointer, paused.
    const QPoint from(int(slider->width() * 0.25), y);
    const QPoint to(int(slider->width() * 0.6), y);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(slider->mapToGlobal(from)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    EXPECT_NEAR(slider->value() / 1000.0, duration * 0.25, 20 * seconds);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(slider->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(slider->mapToGlobal(to)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    EXPECT_NEAR(slider->value() / 1000.0, duration * 0.6, 20 * seconds);
    EXPECT_NEAR(player.currentTime(), slider->value() / 1000.0, 0.002);
    EXPECT_FALSE(player.isPlaying()) << "a drag leaves the player paused";

    // The keys with the focus on another control of the sheet.
    QWidget *play = sheet.findChild<QWidget *>(QStringLiteral("previewPlay"));
    ASSERT_TRUE(play);
    play->setFocus();
    const struct Key {
        const char *what;
        int key;
        int direction; // -1 earlier, +1 later
        std::optional<double> at;
    } keys[] = {{"End", Qt::Key_End, +1, duration},
                {"PageUp", Qt::Key_PageUp, -1, {}},
                {"Home", Qt::Key_Home, -1, 0.0},
                {"PageDown", Qt::Key_PageDown, +1, {}}};
    for (const Key &k : keys) {
        SCOPED_TRACE(k.what);
        const int before = slider->value();
        user_input::press(play, k.key);
        EXPECT_EQ(slider->value() > before ? +1 : -1, k.direction);
        if (k.at) {
            EXPECT_NEAR(slider->value() / 1000.0, *k.at, 0.002);
        }
        EXPECT_NEAR(player.currentTime(), slider->value() / 1000.0, 0.002);
        EXPECT_TRUE(sheet.isVisible());
    }
}

} // namespace reel_editor_window_test
