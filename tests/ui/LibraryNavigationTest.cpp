// Screens pushed over the library list: the list's toolbar steps aside, the way back is
// visible and takes the desktop's usual keys and mouse button, and the list reloads each time
// it comes back.

#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryToolbar.h"
#include "ui/library/LibraryWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

namespace library_navigation_test
{

namespace
{
bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A library of two events in a main window with the library toolbar, as the application
// builds it (the window is shown by the test).
struct NavigationBed {
    LibraryTestBed bed;
    ScriptedChooser chooser;
    LibraryViewModel *model = nullptr;
    QMainWindow window;
    ContentView *view = nullptr;
    LibraryToolbar *toolbar = nullptr;

    NavigationBed()
    {
        LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
        LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-02_10-00-00");
        model = &bed.makeModel();
        model->importFolders({bed.root + "/lib"});
        view = new ContentView(*model, *bed.defaults, bed.undo, chooser);
        window.setCentralWidget(view);
        toolbar = new LibraryToolbar(*view, *model, *bed.defaults, &window);
        window.addToolBar(toolbar);
        window.resize(1000, 700);
    }
    void show()
    {
        window.show();
        EXPECT_TRUE(waitUntil([&] { return model->isLoaded(); }));
    }
    // A screen over the list: a reel's (with no reel store at hand, an empty screen).
    void push() { view->controller().openCompilation(QUuid::createUuid()); }
    int depth() const { return view->navigationDepth(); }
};

void sendKey(QWidget *to, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
    override.ignore();
    QApplication::sendEvent(to, &override);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(to, &press);
}

void pressMouseBack(QWidget *to)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, to->mapToGlobal(at), Qt::BackButton, Qt::BackButton,
                      Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

// A control of a pushed screen that binds Alt+Left for itself (as the viewer's previous cut).
class AltLeftClaimer : public QWidget
{
  public:
    using QWidget::QWidget;
    int claimed = 0;

  protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) {
            ++claimed;
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};
} // namespace

TEST(LibraryNavigation, TheToolbarBelongsToTheListOnly)
{
    NavigationBed b;
    b.show();
    EXPECT_TRUE(b.toolbar->isVisible());
    EXPECT_TRUE(b.toolbar->isEnabled());
    // Its help texts name this platform's file manager, not another's.
    const QList<QToolButton *> buttons = b.toolbar->findChildren<QToolButton *>();
    ASSERT_GE(buttons.size(), 4);
    for (QToolButton *button : buttons)
        EXPECT_FALSE(button->toolTip().contains("Finder")) << button->toolTip().toStdString();

    b.push();
    EXPECT_FALSE(b.toolbar->isVisible());
    EXPECT_FALSE(b.toolbar->isEnabled());
    // Nothing of it runs under the screen: no panel opens, no filter or order changes.
    for (const char *id : {"usb.moveLibrary", "usb.changeDestination", "usb.inPlace", "usb.copy",
                           "filter.tag.red", "filter.external", "sort.nameZA", "usb.autoDetect"})
        b.toolbar->perform(QString::fromLatin1(id));
    EXPECT_TRUE(b.chooser.requests.empty());
    EXPECT_FALSE(b.view->filterTag());
    EXPECT_FALSE(b.view->filterExternalOnly());
    EXPECT_EQ(b.view->sortOrder(), LibrarySortOrder::dateNewest);
    EXPECT_EQ(b.bed.defaults->boolValue("USBAutoDetectEnabled"), std::nullopt);

    b.view->popNavigation();
    EXPECT_TRUE(b.toolbar->isVisible());
    EXPECT_TRUE(b.toolbar->isEnabled());
    b.toolbar->perform("filter.tag.red");
    EXPECT_EQ(b.view->filterTag(), std::optional<EventTag>(EventTag::red));
}

TEST(LibraryNavigation, PushedScreensGoBackByTheHeaderButtonAltLeftAndTheMouseBackButton)
{
    NavigationBed b;
    b.show();
    QAbstractButton *back = b.view->backButton();
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isVisible());

    b.push();
    ASSERT_TRUE(back->isVisible());
    EXPECT_EQ(back->toolTip(), "Back");
    back->click();
    EXPECT_EQ(b.depth(), 0);
    EXPECT_FALSE(back->isVisible());

    // Each goes back exactly one level.
    b.push();
    b.push();
    sendKey(b.view->topScreen(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(b.depth(), 1);
    pressMouseBack(b.view->topScreen());
    EXPECT_EQ(b.depth(), 0);
    b.push();
    sendKey(b.view->topScreen(), Qt::Key_Back, Qt::NoModifier);
    EXPECT_EQ(b.depth(), 0);

    // With a dialog over the window they are the dialog's.
    b.push();
    {
        QDialog dialog(&b.window);
        dialog.setModal(true);
        dialog.show();
        sendKey(b.view->topScreen(), Qt::Key_Left, Qt::AltModifier);
        pressMouseBack(b.view->topScreen());
        EXPECT_EQ(b.depth(), 1);
    }

    // A control of the screen that binds Alt+Left keeps it; the mouse button still goes back.
    auto *claimer = new AltLeftClaimer(b.view->topScreen());
    claimer->setFocusPolicy(Qt::StrongFocus);
    claimer->show();
    sendKey(claimer, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(claimer->claimed, 1);
    EXPECT_EQ(b.depth(), 1);
    pressMouseBack(claimer);
    EXPECT_EQ(b.depth(), 0);

    // On the list itself there is nothing to go back to.
    pressMouseBack(b.view);
    sendKey(b.view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(b.depth(), 0);
}

TEST(LibraryNavigation, TheLibraryReloadsEachTimeTheListComesBack)
{
    NavigationBed b;
    int reloads = 0;
    QObject::connect(b.model, &LibraryViewModel::reloadFinished, [&] { ++reloads; });
    b.show();
    ASSERT_TRUE(waitUntil([&] { return reloads == 1; }));

    // A screen over the list, and one over that: the list has not come back yet.
    b.push();
    b.push();
    b.view->popNavigation();
    QApplication::processEvents();
    EXPECT_EQ(reloads, 1);
    b.view->popNavigation();
    ASSERT_TRUE(waitUntil([&] { return reloads == 2; }));

    b.push();
    b.view->popNavigation();
    EXPECT_TRUE(waitUntil([&] { return reloads == 3; }));
}

} // namespace library_navigation_test
