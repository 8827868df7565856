#pragma once

#include <QGroupBox>

#include <vector>

class QCheckBox;
class QComboBox;
class UserDefaults;

// The settings window's "Moments" section: how sensitive the search for moments is, and which
// kinds are looked for. Every change is stored at once; the library and the viewers follow.
class MomentSettingsBox : public QGroupBox
{
    Q_OBJECT

  public:
    explicit MomentSettingsBox(UserDefaults &defaults, QWidget *parent = nullptr);

    QComboBox *sensitivityBox() const { return m_sensitivity; }
    // One switch per kind, in the order of allMomentKinds().
    const std::vector<QCheckBox *> &kindSwitches() const { return m_kinds; }

  private:
    void load();
    void save();

    UserDefaults &m_defaults;
    QComboBox *m_sensitivity = nullptr;
    std::vector<QCheckBox *> m_kinds;
};
