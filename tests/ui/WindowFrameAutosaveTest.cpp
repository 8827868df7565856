#include "app/WindowFrameAutosave.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace window_frame_autosave_test
{

using WFA = WindowFrameAutosave;

TEST(WindowFrameAutosave, RestoreRules)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<WFA::Plan> plan;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt},
        {"on a screen", QString("{{100, 80}, {1280, 800}}"), WFA::Plan{QPoint(100, 80), QSize(1280, 800)}},
        {"second screen", QString("{{2000, 50}, {900, 700}}"), WFA::Plan{QPoint(2000, 50), QSize(900, 700)}},
        {"partly on a screen: moved onto it", QString("{{-500, -20}, {800, 600}}"),
         WFA::Plan{QPoint(0, 0), QSize(800, 600)}},
        {"over the right edge of the first screen", QString("{{1500, 500}, {600, 700}}"),
         WFA::Plan{QPoint(1320, 380), QSize(600, 700)}},
        {"saved on a larger screen: shrunk and moved", QString("{{2000, 100}, {2400, 1300}}"),
         WFA::Plan{QPoint(1920, 0), QSize(1280, 1024)}},
        {"across both, mostly on the second", QString("{{1800, 100}, {1000, 700}}"),
         WFA::Plan{QPoint(1920, 100), QSize(1000, 700)}},
        {"exactly 100 wide", QString("{{10, 10}, {100, 600}}"), std::nullopt},
        {"exactly 100 high", QString("{{10, 10}, {600, 100}}"), std::nullopt},
        {"101 by 101", QString("{{10, 10}, {101, 101}}"), WFA::Plan{QPoint(10, 10), QSize(101, 101)}},
        {"screen gone", QString("{{5000, 3000}, {800, 600}}"), std::nullopt},
        {"not a rectangle", QString("hello"), std::nullopt},
        {"too few numbers", QString("{{1, 2}, {300}}"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WFA::restorePlan(c.stored, screens, true), c.plan);
    }
    // Where windows cannot place themselves only the size comes back, whatever the screens.
    EXPECT_EQ(WFA::restorePlan(QString("{{5000, 3000}, {800, 600}}"), screens, false),
              (WFA::Plan{std::nullopt, QSize(800, 600)}));
    EXPECT_EQ(WFA::restorePlan(QString("{{0, 0}, {100, 600}}"), screens, false), std::nullopt);
    EXPECT_EQ(WFA::restorePlan(QString("{{0, 0}, {2560, 1440}}"), screens, false),
              (WFA::Plan{std::nullopt, QSize(1920, 1080)}));
    // The title bar and borders are kept on the screen too.
    EXPECT_EQ(WFA::restorePlan(QString("{{0, 0}, {2560, 1440}}"), {QRect(0, 25, 1280, 775)}, true,
                               QMargins(4, 30, 4, 4)),
              (WFA::Plan{QPoint(0, 25), QSize(1272, 741)}));
}

TEST(WindowFrameAutosave, TextRoundTrips)
{
    for (const QRect r : {QRect(0, 0, 1280, 800), QRect(-300, 25, 901, 601), QRect(1920, -5, 640, 480)})
        EXPECT_EQ(WFA::frameFromString(WFA::frameToString(r)), r);
    EXPECT_EQ(WFA::frameFromString("{{12.6, 3}, {400.4, 300}}"), QRect(13, 3, 400, 300));
}

// Qt places a window by its frame and sizes it by its content. A window with a 30-pixel title
// bar and 4-pixel borders, saved and restored run after run, must not creep or grow.
TEST(WindowFrameAutosave, SaveAndRestoreDoNotDrift)
{
    struct Window {
        QMargins decoration{4, 30, 4, 4};
        QRect content;
        QRect frame() const { return content.marginsAdded(decoration); }
        void move(QPoint framePos)
        {
            content.moveTopLeft(framePos + QPoint(decoration.left(), decoration.top()));
        }
        void resize(QSize s) { content.setSize(s); }
        QString saved() const { return WFA::frameToString(QRect(frame().topLeft(), content.size())); }
    };
    const QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    Window w;
    w.content = QRect(200, 150, 1280, 800);
    QString stored = w.saved();
    const QString first = stored;
    for (int run = 0; run < 5; ++run) {
        Window next;
        next.content = QRect(0, 0, 1280, 800); // where the platform first puts it
        const auto plan = WFA::restorePlan(stored, screens, true);
        ASSERT_TRUE(plan);
        next.move(*plan->position);
        next.resize(plan->size);
        EXPECT_EQ(next.content, w.content);
        stored = next.saved();
    }
    EXPECT_EQ(stored, first);
}

TEST(WindowFrameAutosave, RealWindowSavesOnMoveResizeAndClose)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    const QString key = "VantorelMainWindowFrame";
    {
        QWidget window;
        window.resize(700, 500);
        WindowFrameAutosave keeper(&window, defaults, key);
        EXPECT_FALSE(defaults.string(key)); // hidden: nothing written yet
        window.show();
        QApplication::processEvents();
        window.resize(1000, 700);
        QApplication::processEvents();
        ASSERT_TRUE(defaults.string(key));
        EXPECT_EQ(WFA::frameFromString(*defaults.string(key)).size(), QSize(1000, 700));
        window.resize(1010, 710);
        window.close();
        EXPECT_EQ(WFA::frameFromString(*defaults.string(key)).size(), QSize(1010, 710));
    }
    // The next window comes back at the saved frame on the next turn of the event loop.
    QWidget again;
    again.resize(640, 480);
    WindowFrameAutosave keeper(&again, defaults, key);
    again.show();
    QApplication::processEvents();
    // As saved, or as much of it as this screen holds with the window's frame.
    const QSize decoration = again.frameGeometry().size() - again.size();
    EXPECT_EQ(again.size(),
              QSize(1010, 710).boundedTo(again.screen()->availableGeometry().size() - decoration));
}

// A frame saved on a larger screen comes back whole on the screen the window opens on.
TEST(WindowFrameAutosave, RealWindowSavedOnALargerScreenFitsThisOne)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    const QString key = "VantorelMainWindowFrame";
    QWidget window;
    window.resize(400, 300);
    window.show();
    QApplication::processEvents();
    const QRect screen = window.screen()->availableGeometry();
    defaults.setString(key, WFA::frameToString(QRect(screen.right() - 200, screen.top() + 40,
                                                     screen.width() + 600, screen.height() + 400)));
    WindowFrameAutosave keeper(&window, defaults, key);
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    EXPECT_EQ(window.size(), screen.size() - (window.frameGeometry().size() - window.size()));
}

// The first window, with nothing stored, keeps its own size where its screen holds it with its
// frame, and is shrunk into the screen's free area (frame included) and centred where not.
TEST(WindowFrameAutosave, FirstWindowFitsTheScreenWithItsFrame)
{
    const QMargins frame(1, 31, 1, 1);
    struct Case {
        const char *name;
        QRect window; // where the frame starts, the content's size
        QRect screen;
        bool canPosition;
        std::optional<WFA::Plan> plan;
    } cases[] = {
        {"1280x800 on a 1280x800 screen", QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800), true,
         WFA::Plan{QPoint(0, 0), QSize(1278, 768)}},
        {"under a top panel", QRect(0, 0, 1280, 800), QRect(0, 27, 1280, 773), true,
         WFA::Plan{QPoint(0, 27), QSize(1278, 741)}},
        {"on a large screen", QRect(100, 50, 1280, 800), QRect(0, 0, 1920, 1080), true, std::nullopt},
        {"centred on the screen it spills from", QRect(900, 0, 1280, 800), QRect(0, 0, 1920, 1080), true,
         WFA::Plan{QPoint(319, 124), QSize(1280, 800)}},
        {"without positions", QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800), false,
         WFA::Plan{std::nullopt, QSize(1278, 768)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WFA::firstPlan(c.window, c.screen, c.canPosition, frame), c.plan) << c.name;
}

// A first window larger than its screen opens whole on it, its frame included.
TEST(WindowFrameAutosave, RealFirstWindowLargerThanTheScreenFitsIt)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    QWidget window;
    window.resize(400, 300);
    window.show();
    QApplication::processEvents();
    const QRect screen = window.screen()->availableGeometry();
    window.resize(screen.size() + QSize(480, 200));
    WindowFrameAutosave keeper(&window, defaults, "VantorelMainWindowFrame");
    QApplication::processEvents();
    const QMargins frame = WFA::decorationOf(window);
    const QRect outer = window.frameGeometry();
    EXPECT_TRUE(screen.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    // Shrunk no more than its frame needs.
    EXPECT_EQ(window.size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()),
              screen.size());
}

} // namespace window_frame_autosave_test
