#include "ui/library/LibraryToolbar.h"

namespace lt = librarytoolbar;

namespace
{
QStringList titles(const std::vector<MenuNode> &menu)
{
    QStringList out;
    for (const MenuNode &n : menu)
        out << (n.kind == MenuNode::Kind::separator ? QStringLiteral("-") : n.title);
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
    EXPECT_EQ(titles(menu), QStringList({"External Disk Only", "-", "All Tags", "-", "Red", "Orange",
                                         "Yellow", "Green", "Blue", "Purple", "Gray"}));
    EXPECT_EQ(checked(menu), QStringList({"All Tags"}));
    EXPECT_TRUE(menu[4].swatch.isValid());

    s.filterTag = EventTag::blue;
    EXPECT_EQ(lt::filterSymbol(s), "line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(checked(lt::filterMenu(s)), QStringList({"Blue"}));

    s.filterTag.reset();
    s.filterExternalOnly = true;
    EXPECT_EQ(lt::filterSymbol(s), "line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(checked(lt::filterMenu(s)), QStringList({"External Disk Only", "All Tags"}));
}

TEST(LibraryToolbar, SortMenuMarksTheOrder)
{
    LibraryToolbarState s;
    s.sortOrder = LibrarySortOrder::nameZA;
    const auto menu = lt::sortMenu(s);
    EXPECT_EQ(titles(menu),
              QStringList({"Event Date (Newest)", "Event Date (Oldest)", "Name (A \u2192 Z)",
                           "Name (Z \u2192 A)", "Folder Date (Newest)", "Folder Date (Oldest)"}));
    EXPECT_EQ(checked(menu), QStringList({"Name (Z \u2192 A)"}));
    EXPECT_EQ(menu[0].symbol, "calendar.badge.clock");
}

TEST(LibraryToolbar, UsbMenuDestinationLineOnlyWhenItResolves)
{
    LibraryToolbarState s;
    auto menu = lt::usbImportMenu(s);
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
