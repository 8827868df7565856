// The key catcher: presses of its own window only, swallowed when handled, gone with its view.
#include "ui/viewer/KeyEventCatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace viewer_key_catcher_test
{

namespace
{

struct Window {
    QWidget top;
    QLineEdit *field;
    QWidget *plain; // takes no keys: a press travels up to the window
    Window()
    {
        auto *column = new QVBoxLayout(&top);
        field = new QLineEdit(&top);
        plain = new QWidget(&top);
        column->addWidget(field);
        column->addWidget(plain);
    }
};

void type(QWidget *w, int key, const QString &text)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(ViewerKeyCatcher, OwnWindowOnlySwallowsHandledAndStopsWithItsView)
{
    Window a, b;
    QWidget *backed = new QWidget(&a.top);
    a.top.show();
    b.top.show();
    QStringList seen;
    auto *catcher = new KeyEventCatcher(backed, [&](QKeyEvent &e) {
        seen << e.text();
        return e.text() == "x"; // handles "x" only
    });
    EXPECT_TRUE(catcher->isMonitoring());

    struct Case {
        Window *window;
        bool toField;
        const char *text;
        int seenAfter;
        const char *fieldAfter;
    } cases[] = {
        {&a, true, "x", 1, ""},   // handled: swallowed before the field
        {&a, true, "y", 2, "y"},  // not handled: the field gets it
        {&b, true, "x", 2, "x"},  // another window: untouched, not offered
        {&a, false, "z", 3, "y"}, // travels up the parents, offered once
        {&a, false, "z", 4, "y"}, // a new press at the same place is offered again
    };
    for (const Case &c : cases) {
        type(c.toField ? c.window->field : c.window->plain, 0, QString::fromLatin1(c.text));
        EXPECT_EQ(seen.size(), c.seenAfter) << c.text;
        EXPECT_EQ(c.window->field->text(), QString::fromLatin1(c.fieldAfter)) << c.text;
    }

    // A new closure takes the next press without reinstalling anything.
    int replaced = 0;
    catcher->onKeyDown = [&](QKeyEvent &) { return ++replaced, true; };
    type(a.field, 0, "q");
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(a.field->text(), "y");

    // Hidden, the catcher stops at once; shown again, it resumes.
    backed->hide();
    EXPECT_FALSE(catcher->isMonitoring());
    type(a.field, 0, "w");
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(a.field->text(), "yw");
    backed->show();
    EXPECT_TRUE(catcher->isMonitoring());
    delete backed; // the catcher goes with it
    type(a.field, 0, "v");
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(a.field->text(), "ywv");
}

} // namespace viewer_key_catcher_test
