// The application's selection text follows the desktop's palette as it changes: once made, the
// keeper gives every palette the application is handed a highlighted text that reads on its
// highlight, and leaves every other colour as the desktop gave it.

#include "ui/common/SelectionInk.h"
#include "support/DesktopPaletteScope.h"
#include "ui/common/Contrast.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace selection_ink_test
{

TEST(SelectionInk, EachPaletteTheDesktopHandsOverGetsAReadableSelectionText)
{
    const desktop_palette::Scope start(sample::DesktopPalette::light);
    const SelectionInk ink;
    for (sample::DesktopPalette which :
         {sample::DesktopPalette::dark, sample::DesktopPalette::light, sample::DesktopPalette::dark}) {
        SCOPED_TRACE(desktop_palette::nameOf(which));
        // The desktop switches its colours.
        const QPalette desktop = sample::desktopPalette(which);
        QApplication::setPalette(desktop);
        const QPalette now = QApplication::palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_GE(contrast::ratio(now.color(group, QPalette::HighlightedText),
                                      now.color(group, QPalette::Highlight)),
                      contrast::kText);
        for (QPalette::ColorRole role :
             {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text, QPalette::Highlight,
              QPalette::Button, QPalette::PlaceholderText})
            EXPECT_EQ(now.color(role), desktop.color(role)) << "role " << int(role);
    }
}

} // namespace selection_ink_test
