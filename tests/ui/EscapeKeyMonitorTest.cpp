#include "ui/library/EscapeKeyMonitor.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace escape_key_monitor_test
{

namespace
{
// Delivers a key the way the platform does: the shortcut override first, then the press, to
// the widget with the focus. Returns whether the press reached the widget itself.
struct KeyProbe : QLineEdit {
    int escapes = 0;
    int others = 0;
    void keyPressEvent(QKeyEvent *e) override
    {
        (e->key() == Qt::Key_Escape ? escapes : others)++;
        QLineEdit::keyPressEvent(e);
    }
};

void press(QWidget *target, int key)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(target, &override);
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
}
} // namespace

TEST(EscapeKeyMonitor, DecisionTable)
{
    using S = EscapeKeyMonitor::Situation;
    EXPECT_TRUE(EscapeKeyMonitor::takesEscape(S{true, true, false, false}));
    EXPECT_FALSE(EscapeKeyMonitor::takesEscape(S{false, true, false, false})); // screen not shown
    EXPECT_FALSE(EscapeKeyMonitor::takesEscape(S{true, false, false, false})); // another window
    EXPECT_FALSE(EscapeKeyMonitor::takesEscape(S{true, true, true, false}));   // a dialog is open
    EXPECT_FALSE(EscapeKeyMonitor::takesEscape(S{true, true, false, true}));   // a menu is open
}

TEST(EscapeKeyMonitor, EscLeavesTheScreenOnlyWhenItIsTheScreensKey)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *screen = new QWidget;
    auto *screenLayout = new QVBoxLayout(screen);
    auto *field = new KeyProbe;
    screenLayout->addWidget(field);
    layout->addWidget(screen);
    window.show();

    int backs = 0;
    auto *monitor = new EscapeKeyMonitor(screen, [&] { ++backs; });
    Q_UNUSED(monitor);

    // Esc in the screen goes back and reaches no control.
    press(field, Qt::Key_Escape);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(field->escapes, 0);
    // Other keys pass unchanged.
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Left, Qt::Key_J, Qt::Key_K, Qt::Key_L})
        press(field, key);
    EXPECT_EQ(field->others, 6);
    EXPECT_EQ(backs, 1);

    // A modal dialog over the window gets its own Esc.
    {
        QDialog dialog(&window);
        auto *dialogField = new KeyProbe;
        (new QVBoxLayout(&dialog))->addWidget(dialogField);
        dialog.setModal(true);
        dialog.show();
        ASSERT_TRUE(QApplication::activeModalWidget());
        press(dialogField, Qt::Key_Escape);
        EXPECT_EQ(backs, 1);
        EXPECT_EQ(dialogField->escapes, 1);
        dialog.close();
    }
    // Another window's Esc is that window's.
    {
        QWidget other;
        auto *otherField = new KeyProbe;
        (new QVBoxLayout(&other))->addWidget(otherField);
        other.show();
        press(otherField, Qt::Key_Escape);
        EXPECT_EQ(backs, 1);
        EXPECT_EQ(otherField->escapes, 1);
    }
    // An open menu gets its own Esc.
    {
        QMenu menu;
        menu.addAction("Item");
        menu.popup(QPoint(10, 10));
        QApplication::processEvents();
        if (QApplication::activePopupWidget()) {
            press(field, Qt::Key_Escape);
            EXPECT_EQ(backs, 1);
        }
        menu.close();
        QApplication::processEvents();
    }
    press(field, Qt::Key_Escape);
    EXPECT_EQ(backs, 2);

    // A hidden screen does not take Esc.
    screen->hide();
    window.show();
    press(&window, Qt::Key_Escape);
    EXPECT_EQ(backs, 2);
}

TEST(EscapeKeyMonitor, EndsWithItsScreenAndMayEndItDuringTheAction)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *probe = new KeyProbe;
    layout->addWidget(probe);
    auto *screen = new QWidget;
    layout->addWidget(screen);
    window.show();

    int backs = 0;
    // Going back destroys the screen, monitor included, from inside the action.
    new EscapeKeyMonitor(screen, [&] {
        ++backs;
        delete screen;
    });
    press(probe, Qt::Key_Escape);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(probe->escapes, 0);
    // The screen is gone: Esc reaches the list again.
    press(probe, Qt::Key_Escape);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(probe->escapes, 1);

    // Opening a screen again installs exactly one monitor: one Esc goes back one level.
    auto *second = new QWidget;
    layout->addWidget(second);
    second->show();
    new EscapeKeyMonitor(second, [&] { ++backs; });
    press(probe, Qt::Key_Escape);
    EXPECT_EQ(backs, 2);
}

} // namespace escape_key_monitor_test
