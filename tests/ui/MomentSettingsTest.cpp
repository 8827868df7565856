// The settings window's "Moments" section as a user drives it: each switch and the sensitivity
// pressed, stored at once, and read back the same by a second window.

#include "library/MomentSettings.h"
#include "platform/UserDefaults.h"
#include "support/UserInput.h"
#include "ui/settings/MomentSettingsBox.h"
#include "ui/settings/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace moment_settings_test
{

namespace
{
// On the check box's square, where a user clicks it (the widget may be wider than its label).
QPoint onBox(QWidget *toggle)
{
    return QPoint(toggle->height() / 2, toggle->height() / 2);
}
} // namespace

TEST(MomentSettingsTest, EverySwitchAndTheSensitivityAreStoredAsTheUserSetsThem)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    SettingsWindow window(defaults);
    window.show();
    MomentSettingsBox *box = window.momentsBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("Moments"));
    EXPECT_EQ(box->sensitivityBox()->currentText(), QStringLiteral("Normal"));

    const auto kinds = allMomentKinds();
    ASSERT_EQ(box->kindSwitches().size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(momentKindName(kinds[i]).toStdString());
        QCheckBox *toggle = box->kindSwitches()[i];
        EXPECT_EQ(toggle->text(), momentKindName(kinds[i]));
        ASSERT_TRUE(toggle->isChecked());
        user_input::click(toggle, onBox(toggle));
        EXPECT_FALSE(momentsettings::load(defaults).isEnabled(kinds[i]));
        user_input::click(toggle, onBox(toggle));
        EXPECT_TRUE(momentsettings::load(defaults).isEnabled(kinds[i]));
    }
    user_input::click(box->kindSwitches()[2], onBox(box->kindSwitches()[2])); // Swerve off

    // The keyboard moves the sensitivity one step at a time: High, then back to Low.
    box->sensitivityBox()->setFocus();
    user_input::press(box->sensitivityBox(), Qt::Key_Down);
    EXPECT_EQ(momentsettings::load(defaults).sensitivity, MomentSensitivity::high);
    user_input::press(box->sensitivityBox(), Qt::Key_Up);
    user_input::press(box->sensitivityBox(), Qt::Key_Up);
    EXPECT_EQ(momentsettings::load(defaults).sensitivity, MomentSensitivity::low);

    // A second window shows what is stored.
    SettingsWindow again(defaults);
    EXPECT_EQ(again.momentsBox()->sensitivityBox()->currentText(), QStringLiteral("Low"));
    EXPECT_FALSE(again.momentsBox()->kindSwitches()[2]->isChecked());
    EXPECT_TRUE(again.momentsBox()->kindSwitches()[0]->isChecked());
}

TEST(MomentSettingsTest, UnknownOrDamagedValuesReadAsTheDefaults)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    defaults.setString(QString::fromLatin1(momentsettings::sensitivityKey), QStringLiteral("extreme"));
    defaults.setValue(QString::fromLatin1(momentsettings::kindsOffKey),
                      Json::array({"swerve", 7, "unknownKind"}));
    const MomentPreferences p = momentsettings::load(defaults);
    EXPECT_EQ(p.sensitivity, MomentSensitivity::normal);
    EXPECT_FALSE(p.isEnabled(MomentKind::swerve));
    EXPECT_TRUE(p.isEnabled(MomentKind::hardBraking));
}

} // namespace moment_settings_test
