// The help window reads under a light and a dark desktop palette: every text and glyph it shows
// (the title, Done, the search field and its clear button, each topic's chip and each feature's
// title and text) stands 4.5:1 from what it is drawn on, measured in the real window's pixels.
// The small icon in a topic's chip is a decoration beside the topic's title, which says the
// same; it is left out (its artwork, a grid of dots a tenth of a point wide, has no pixel of
// full colour at 10 px).

#include "app/HelpView.h"
#include "support/DesktopPaletteScope.h"
#include "support/WindowTexts.h"
#include "support/WindowWait.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace help_readability_test
{

class HelpReadability : public ::testing::TestWithParam<sample::DesktopPalette>
{
};

namespace
{
bool isTopicIcon(const QWidget *widget)
{
    return widget->parentWidget() && widget->parentWidget()->objectName() == QLatin1String("chip") &&
           qobject_cast<const QLabel *>(widget) && !qobject_cast<const QLabel *>(widget)->pixmap().isNull();
}
} // namespace

TEST_P(HelpReadability, EveryTextAndGlyphReads)
{
    const desktop_palette::Scope palette(GetParam());
    const std::string name = std::string("help-") + desktop_palette::nameOf(GetParam());
    HelpView help;
    help.show();
    window_test::pumpFor(50);
    if (const QString dir = qEnvironmentVariable("VP_SHOT_DIR"); !dir.isEmpty())
        ink_contrast::render(help, help.rect(), 1).save(dir + "/" + QString::fromStdString(name) + ".png");
    EXPECT_GT(window_texts::expectEveryTextReads(help, name, isTopicIcon), 150) << "every topic and feature";

    // A search typed: the field's text and its clear button.
    help.setSearchText(QStringLiteral("export"));
    window_test::pumpFor(20);
    ASSERT_TRUE(help.clearButtonVisible());
    window_texts::expectEveryTextReads(help, name + "-search", isTopicIcon);
}

INSTANTIATE_TEST_SUITE_P(Palettes, HelpReadability,
                         ::testing::Values(sample::DesktopPalette::light, sample::DesktopPalette::dark),
                         [](const auto &info) { return std::string(desktop_palette::nameOf(info.param)); });

} // namespace help_readability_test
