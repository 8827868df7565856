#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QComboBox;
class QLabel;
class QLineEdit;
class MomentSettingsBox;
class QPushButton;
class UserDefaults;

// The program's settings window. Its "Moments" section chooses how moments are found
// (MomentSettingsBox). Its "Map" section chooses where the street map comes from
// (OpenStreetMap, another tile server's URL template, a local MBTiles file, or none), the address
// service, and the switch "Use online map services" that turns both online services off at once.
// Every change is stored at once; the program's map sources follow the stored settings.
//
// Main thread. The defaults are borrowed. The file chooser is asked for an MBTiles file and
// answers through its callback (none when cancelled); by default a window-modal file dialog.
class SettingsWindow : public QDialog
{
    Q_OBJECT

  public:
    using FileChooser =
        std::function<void(QWidget *parent, std::function<void(std::optional<QString>)> done)>;

    explicit SettingsWindow(UserDefaults &defaults, QWidget *parent = nullptr, FileChooser chooser = {});

    QCheckBox *onlineSwitch() const { return m_online; }
    QComboBox *sourceBox() const { return m_source; }
    QLineEdit *templateField() const { return m_template; }
    QLineEdit *fileField() const { return m_file; }
    QPushButton *chooseFileButton() const { return m_choose; }
    QLineEdit *geocoderField() const { return m_geocoder; }
    QLabel *problemLabel() const { return m_problem; }
    QLabel *attributionLabel() const { return m_attribution; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

    // Closing keeps what the fields hold (a field still being edited included).
    void done(int result) override;
    MomentSettingsBox *momentsBox() const { return m_moments; }

  protected:
    void changeEvent(QEvent *event) override;

  private:
    void applyInks();
    void load();
    void refresh();
    // Grows the window to the height its wrapped texts need at its width (a problem shown).
    void fitHeight();

    UserDefaults &m_defaults;
    FileChooser m_chooser;
    QCheckBox *m_online = nullptr;
    QComboBox *m_source = nullptr;
    QLineEdit *m_template = nullptr;
    QLineEdit *m_file = nullptr;
    QPushButton *m_choose = nullptr;
    QLineEdit *m_geocoder = nullptr;
    QLabel *m_problem = nullptr;
    QLabel *m_attribution = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    MomentSettingsBox *m_moments = nullptr;
};
