#include "ui/library/LibraryToolbar.h"
#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "ui/library/ContentView.h"
#include "usb/USBImportManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace library_toolbar_test
{

namespace lt = librarytoolbar;

namespace
{
// Counts a signal and waits, on the event loop, for more of it.
struct SignalCount {
    int count = 0;
    template <typename Sender, typename Signal> SignalCount(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, [this] { ++count; });
    }
    bool waitForMore(int ms = 60000)
    {
        const int before = count;
        QElapsedTimer t;
        t.start();
        while (count == before && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return count > before;
    }
};

QStringList titles(const std::vector<MenuNode> &menu)
{
    QStringList out;
    for (const MenuNode &n : menu)
        out << (n.kind == MenuNode::Kind::separator ? QStringLiteral("-") : n.title);
    return out;
}
QStringList disabled(const std::vector<MenuNode> &menu)
{
    QStringList out;
    for (const MenuNode &n : menu)
        if (n.kind != MenuNode::Kind::separator && !n.enabled)
            out << n.title;
    return out;
}
QStringList checked(const std::vector<MenuNode> &menu)
{
    QStringList out;
    for (const MenuNode &n : menu)
        if (n.checked)
            out << n.title;
    return out;
}
} // namespace

TEST(LibraryToolbar, FilterMenuAndSymbol)
{
    LibraryToolbarState s;
    EXPECT_EQ(lt::filterSymbol(s), "line.3.horizontal.decrease.circle");
    auto menu = lt::filterMenu(s);
    EXPECT_EQ(titles(menu),
              QStringList({"External Disk Only", "-", "All Tags", "-", "Red", "Orange", "Yellow", "Green",
                           "Blue", "Purple", "Gray", "-", "Hard Braking", "Hard Acceleration", "Swerve",
                           "Autopilot Off", "Sudden Stop", "Saved", "Sentry"}));
    EXPECT_EQ(checked(menu), QStringList({"All Tags"}));
    EXPECT_TRUE(menu[4].swatch.isValid());

    s.filterTag = EventTag::blue;
    EXPECT_EQ(lt::filterSymbol(s), "line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(checked(lt::filterMenu(s)), QStringList({"Blue"}));

    s.filterTag.reset();
    s.filterExternalOnly = true;
    EXPECT_EQ(lt::filterSymbol(s), "line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(checked(lt::filterMenu(s)), QStringList({"External Disk Only", "All Tags"}));

    // A kind of moment filters like a tag: checked in place of "All Tags", and the button's
    // symbol filled.
    s.filterExternalOnly = false;
    s.filterMoment = MomentKind::swerve;
    EXPECT_EQ(lt::filterSymbol(s), "line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(checked(lt::filterMenu(s)), QStringList({"Swerve"}));
}

TEST(LibraryToolbar, SortMenuMarksTheOrder)
{
    LibraryToolbarState s;
    s.sortOrder = LibrarySortOrder::nameZA;
    const auto menu = lt::sortMenu(s);
    EXPECT_EQ(titles(menu), QStringList({"Event Date (Newest)", "Event Date (Oldest)", "Name (A \u2192 Z)",
                                         "Name (Z \u2192 A)", "Folder Date (Newest)", "Folder Date (Oldest)",
                                         "Most Severe Moment"}));
    EXPECT_EQ(checked(menu), QStringList({"Name (Z \u2192 A)"}));
    EXPECT_EQ(menu[0].symbol, "calendar.badge.clock");
}

TEST(LibraryToolbar, UsbMenuDestinationLineOnlyWhenItResolves)
{
    LibraryToolbarState s;
    auto menu = lt::usbImportMenu(s);
    EXPECT_TRUE(disabled(menu).isEmpty());
    EXPECT_EQ(titles(menu),
              QStringList({"Copy from USB…", "Work in Place…", "-", "Change Destination…",
                           "Reset Destination", "-", "Move Library to…", "-", "Auto-Detect USB Drive",
                           "Hide External Events When Drive Detaches"}));
    EXPECT_EQ(checked(menu), QStringList({"Auto-Detect USB Drive"}));
    s.destinationPath = "/media/me/Drive/Tesla";
    s.hideExternalWhenDetached = true;
    menu = lt::usbImportMenu(s);
    EXPECT_EQ(menu[3].title, "Destination: /media/me/Drive/Tesla");
    EXPECT_TRUE(menu[3].isText);
    EXPECT_FALSE(menu[3].enabled);
    EXPECT_EQ(checked(menu),
              QStringList({"Auto-Detect USB Drive", "Hide External Events When Drive Detaches"}));
}

TEST(LibraryToolbar, UsbMenuEntriesFollowTheDriveImport)
{
    struct Case {
        const char *name;
        bool isCopying;
        bool autoDetect;
        std::optional<QString> destination;
        QStringList disabled;
        QStringList checked;
    };
    const Case cases[] = {
        {"idle", false, true, std::nullopt, {}, {"Auto-Detect USB Drive"}},
        {"auto-detect off", false, false, std::nullopt, {}, {}},
        // A running copy refuses a second one; only that entry waits for it.
        {"copying", true, true, std::nullopt, {"Copy from USB…"}, {"Auto-Detect USB Drive"}},
        {"copying with a destination",
         true,
         false,
         QString("/home/me/Tesla"),
         {"Copy from USB…", "Destination: /home/me/Tesla"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LibraryToolbarState s;
        s.isCopying = c.isCopying;
        s.autoDetectEnabled = c.autoDetect;
        s.destinationPath = c.destination;
        const auto menu = lt::usbImportMenu(s);
        EXPECT_EQ(disabled(menu), c.disabled);
        EXPECT_EQ(checked(menu), c.checked);
        EXPECT_EQ(titles(menu).contains("Destination: /home/me/Tesla"), c.destination.has_value());
    }
}

// The USB entries reach the window's drive import, and the menu then shows its state.
TEST(LibraryToolbar, UsbEntriesCallTheWindowsDriveImport)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    LibraryToolbar toolbar(view, model, *bed.defaults);
    USBImportManager &usb = view.usbManager();

    const QString destination = bed.root + "/Imported Clips";
    QDir().mkpath(destination);
    chooser.answers = {{destination}};
    SignalCount resolved(&toolbar, &LibraryToolbar::destinationResolved);
    toolbar.perform("usb.changeDestination");
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests.back().prompt, "Choose Destination");
    EXPECT_EQ(usb.storedDestinationPath(), std::optional(destination));
    // The line follows once the new bookmark has been resolved in the background.
    ASSERT_TRUE(resolved.waitForMore());
    auto menu = lt::usbImportMenu(toolbar.state());
    EXPECT_EQ(menu[3].title, "Destination: " + destination);
    EXPECT_TRUE(menu[3].isText);

    // Cancelling the panel keeps the stored destination.
    toolbar.perform("usb.changeDestination");
    EXPECT_EQ(usb.storedDestinationPath(), std::optional(destination));

    toolbar.perform("usb.resetDestination");
    EXPECT_FALSE(bed.defaults->data("USBImportDestinationBookmark"));
    EXPECT_FALSE(titles(lt::usbImportMenu(toolbar.state())).join('|').contains("Destination: "));

    // The switch goes through the importer, so detection follows it without a restart.
    toolbar.perform("usb.autoDetect");
    EXPECT_FALSE(usb.autoDetectEnabled());
    EXPECT_EQ(bed.defaults->boolValue("USBAutoDetectEnabled"), std::optional(false));
    EXPECT_TRUE(checked(lt::usbImportMenu(toolbar.state())).isEmpty());

    toolbar.perform("usb.inPlace");
    EXPECT_EQ(chooser.requests.back().prompt, "Open in Place");
    EXPECT_TRUE(chooser.requests.back().message.startsWith("Select the TeslaCam folder to open directly"));

    // "Copy from USB…" asks for the source first; cancelled, nothing is copied.
    toolbar.perform("usb.copy");
    EXPECT_EQ(chooser.requests.back().message, "Select the Tesla drive or folder to import clips from.");
    EXPECT_FALSE(usb.isCopying());

    // The menu as the toolbar builds it: every entry enabled while no copy runs.
    QMenu *usbMenu = nullptr;
    for (QMenu *m : toolbar.findChildren<QMenu *>())
        if (m->objectName() == "USB Import")
            usbMenu = m;
    ASSERT_TRUE(usbMenu);
    emit usbMenu->aboutToShow();
    QStringList enabledIds;
    for (QAction *a : usbMenu->actions())
        if (!a->isSeparator() && a->isEnabled())
            enabledIds << a->objectName();
    EXPECT_EQ(enabledIds,
              QStringList({"usb.copy", "usb.inPlace", "usb.changeDestination", "usb.resetDestination",
                           "usb.moveLibrary", "usb.autoDetect", "usb.hideExternal"}));
}

// The drive import follows mounts through the library's own watcher rather than a second one.
TEST(LibraryToolbar, TheDriveImportSharesTheLibrarysMountWatcher)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    EXPECT_TRUE(view.findChildren<MountWatcher *>().isEmpty());
    view.usbManager().startMonitoring();
    EXPECT_TRUE(bed.watcher->isRunning());
}

// The destination line needs the stored bookmark resolved (the mount table, the drive): that is
// done off the GUI thread when the toolbar is made, when the menu opens and when the
// destination changes, and never for the window's other changes of state.
TEST(LibraryToolbar, TheDestinationIsResolvedInTheBackgroundOnlyWhenItIsNeeded)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    LibraryToolbar toolbar(view, model, *bed.defaults);
    int asked = 0;
    std::atomic<int> resolved{0};
    std::atomic<bool> resolvedOnGuiThread{false};
    SignalCount answers(&toolbar, &LibraryToolbar::destinationResolved);
    toolbar.setDestinationSource([&]() -> std::optional<LibraryToolbar::DestinationResolver> {
        ++asked;
        return LibraryToolbar::DestinationResolver([&]() -> std::optional<QString> {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                resolvedOnGuiThread = true;
            ++resolved;
            return QString("/media/me/Drive/Tesla");
        });
    });
    ASSERT_TRUE(answers.waitForMore());
    EXPECT_EQ(toolbar.state().destinationPath, std::optional<QString>("/media/me/Drive/Tesla"));
    const int askedBefore = asked;

    // The window's state changes again and again: the toolbar follows without resolving.
    for (int i = 0; i < 20; ++i)
        view.setFilterExternalOnly(i % 2 == 0);
    view.setSortOrder(LibrarySortOrder::nameZA);
    view.setFilterTag(EventTag::red);
    EXPECT_EQ(asked, askedBefore);
    EXPECT_EQ(toolbar.state().destinationPath, std::optional<QString>("/media/me/Drive/Tesla"));

    // Opening the menu asks again, in the background.
    QMenu *usbMenu = nullptr;
    for (QMenu *m : toolbar.findChildren<QMenu *>())
        if (m->objectName() == "USB Import")
            usbMenu = m;
    ASSERT_TRUE(usbMenu);
    emit usbMenu->aboutToShow();
    EXPECT_EQ(asked, askedBefore + 1);
    ASSERT_TRUE(answers.waitForMore());
    EXPECT_EQ(resolved.load(), asked);
    EXPECT_FALSE(resolvedOnGuiThread.load());
}

} // namespace library_toolbar_test
