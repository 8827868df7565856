#pragma once

#ifndef Q_MOC_RUN
#include "model/DefaultLUTStore.h"
#include "model/LUTData.h"
#endif

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class UserDefaults;
class ViewerViewModel;

// The LUT panel's rules, without widgets. The slots, the active slot and the intensity belong to
// the event (ViewerViewModel); the default LUT, the last folder, the split mode and the bypass
// switch are global settings. A chosen .cube file is read and parsed on the thread pool; its
// result comes back through a binding on this object and lands in the slot (and the error text
// here) even when the popover has closed meanwhile. GUI thread only.
namespace lutpanel
{
struct SlotRow {
    int slot = 0;
    bool filled = false;
    bool radioOn = false;      // "circle.fill" teal; else "circle" secondary
    bool radioEnabled = false; // filled slots only
    QString label;             // "Slot n"
    QString name;
    QString dimensionText; // "33³"
    bool isDefault = false;
    QString starSymbol; // "star.fill" / "star"
    QString starHelp;
};
SlotRow slotRow(int slot, const std::vector<std::optional<LUTData>> &lutSlots, std::optional<int> activeIndex,
                const std::optional<DefaultLUTStore::Slot> &defaultLUT);

struct SplitButton {
    QString mode; // "vertical", "horizontal", "full"; empty for the bypass button
    QString symbol;
    bool teal = false;
    QString help;
};
// The three mode buttons, then the bypass button.
std::vector<SplitButton> splitButtons(const QString &mode, bool bypassed);
// The intensity × 100 cut toward zero, then "%".
QString intensityText(double intensity);
} // namespace lutpanel

class LUTPanelModel : public QObject
{
    Q_OBJECT

  public:
    // Asks for one .cube file; answers the path, or nothing when cancelled.
    using FileChooser = std::function<void(const QString &title, const QString &startFolder,
                                           std::function<void(std::optional<QString>)> done)>;
    // Reads and parses a file; runs on a worker.
    using Parser = std::function<LUTParseResult(const QString &path)>;

    LUTPanelModel(ViewerViewModel &model, UserDefaults &defaults, QObject *parent = nullptr);

    FileChooser chooseFile;
    Parser parse = &LUTData::parseCube;
    // The popover asked back after the file panel closed.
    std::function<void()> showPanelAgain;

    std::optional<QString> lutLoadError() const { return m_error; }
    void setLutLoadError(std::optional<QString> error);
    std::optional<DefaultLUTStore::Slot> currentDefault() const { return m_default; }
    QString splitMode() const;
    bool bypassed() const;
    bool hasActiveLUT() const;
    int parsesInFlight() const { return m_inFlight; }

    void applyDefaultLUT();
    void loadLUTIntoSlot(int slot);
    void clearSlot(int slot);
    void selectSlot(int slot);
    void toggleDefault(int slot);
    void selectSplitMode(const QString &mode);
    void toggleBypass();
    void setIntensity(double intensity);
    // Reads the stored default again (the panel does when it is built).
    void reloadDefault();

  signals:
    void changed();

  private:
    // Parses `path` on a worker; `done` runs here with the result.
    void parseOffThread(const QString &path, std::function<void(LUTParseResult)> done);

    ViewerViewModel &m_model;
    UserDefaults &m_defaults;
    std::optional<QString> m_error;
    std::optional<DefaultLUTStore::Slot> m_default;
    int m_inFlight = 0;
};
