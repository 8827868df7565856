// The settings window reads under a light and a dark desktop palette: every text it shows (the
// sections' titles, the fields' labels, texts and placeholders, the switches, the attribution,
// Close, and the problem a wrong tile address raises) stands 4.5:1 from what it is drawn on,
// measured in the real window's pixels.

#include "platform/UserDefaults.h"
#include "support/DesktopPaletteScope.h"
#include "support/WindowTexts.h"
#include "support/WindowWait.h"
#include "ui/settings/SettingsWindow.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace settings_readability_test
{

class SettingsReadability : public ::testing::TestWithParam<sample::DesktopPalette>
{
};

TEST_P(SettingsReadability, EveryTextReadsTheProblemIncluded)
{
    const desktop_palette::Scope palette(GetParam());
    const std::string name = std::string("settings-") + desktop_palette::nameOf(GetParam());
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    SettingsWindow window(defaults);
    window.show();
    window_test::pumpFor(50);
    EXPECT_GT(window_texts::expectEveryTextReads(window, name), 15);

    // "Other tile server" chosen from the popup with the keyboard, as the user does, and no
    // address yet: the window says what is wrong.
    QComboBox &source = *window.sourceBox();
    ASSERT_EQ(source.currentIndex(), 0);
    QTest::keyClick(&source, Qt::Key_Down);
    ASSERT_EQ(source.currentText(), "Other tile server");
    ASSERT_TRUE(window_test::waitUntil([&] { return window.problemLabel()->isVisible(); }, 5000));
    window_test::pumpFor(20);
    if (const QString shots = qEnvironmentVariable("VP_SHOT_DIR"); !shots.isEmpty())
        ink_contrast::render(window, window.rect(), 1)
            .save(shots + "/" + QString::fromStdString(name) + ".png");
    window_texts::expectEveryTextReads(window, name + "-problem");
}

INSTANTIATE_TEST_SUITE_P(Palettes, SettingsReadability,
                         ::testing::Values(sample::DesktopPalette::light, sample::DesktopPalette::dark),
                         [](const auto &info) { return std::string(desktop_palette::nameOf(info.param)); });

} // namespace settings_readability_test
