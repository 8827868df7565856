// Right clicks show the owner's menu for the point; every other click reaches the widget.
#include "ui/viewer/RightClickMenuOverlay.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

namespace viewer_right_click_menu_test
{

namespace
{

// Counts the presses that reach the widget, so the test can tell which clicks the overlay
// consumes.
class Counting : public QWidget
{
  public:
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Sends a press and then a release of one button at a widget-local point; the release reports no
// buttons held.
void click(QWidget *w, Qt::MouseButton button, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

TEST(ViewerRightClickMenu, RightButtonOnlyWithTheBuildersMenu)
{
    Counting target;
    target.resize(200, 100);
    target.show();
    std::vector<QPoint> asked;
    int chosen = 0;
    bool giveMenu = true;
    // The builder records every point it is asked about and returns a one-action menu, or null
    // while giveMenu is off.
    auto *overlay = new RightClickMenuOverlay(&target, [&](const QPoint &p) -> std::unique_ptr<QMenu> {
        asked.push_back(p);
        if (!giveMenu)
            return nullptr;
        auto menu = std::make_unique<QMenu>();
        menu->addAction(QStringLiteral("Delete Segment"), [&] { ++chosen; });
        return menu;
    });

    // A left click reaches the widget and never asks the builder.
    click(&target, Qt::LeftButton, {10, 10});
    EXPECT_EQ(target.presses, 1);
    EXPECT_TRUE(asked.empty());

    click(&target, Qt::RightButton, {40, 30});
    EXPECT_EQ(target.presses, 1); // consumed
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QPoint(40, 30));
    ASSERT_TRUE(overlay->shownMenu());
    overlay->shownMenu()->actions().at(0)->trigger();
    EXPECT_EQ(chosen, 1);
    // Closing the menu, then processing events and deferred deletes, lets the overlay's pointer to
    // it go null.
    overlay->shownMenu()->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overlay->shownMenu()); // deleted with its actions when closed

    // No menu: nothing shows, the click is still consumed.
    giveMenu = false;
    // With no menu the builder is still asked, so the count rises to 2 while presses stay at 1.
    click(&target, Qt::RightButton, {5, 5});
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(target.presses, 1);
    EXPECT_FALSE(overlay->shownMenu());
}

} // namespace viewer_right_click_menu_test
