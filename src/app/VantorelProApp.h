#pragma once

#include "app/HelpState.h"
#include "model/SpeedUnit.h"

#include <QObject>
#include <QString>

class AppPools;
class CompilationStore;
class UndoCoordinator;
class UpdateChecker;
class UserDefaults;

// The application object: the overlay settings the Overlays menu shows and the viewer reads,
// their one-time migration from the older single switch, the shared undo bridge the Edit menu
// calls, the help flags every window presents from, and the update check.
//
// The seven settings are live bindings to their user-defaults keys: reading gives the stored
// value or the default (true; `auto` for the speed unit), writing stores at once, and a change
// made anywhere else in the program (the viewer writes the same keys) is announced through
// commandsChanged(). Reading never writes, so a fresh installation stores no overlay key.
//
// Main thread only. The defaults, the coordinator, the update checker and the program's pools (which
// it hands to the windows' content) are borrowed and must outlive this object.
class VantorelProApp : public QObject
{
    Q_OBJECT

  public:
    // Keys of the overlay settings (fixed).
    static constexpr const char *showTelemetryBarKey = "showTelemetryBar";
    static constexpr const char *showGMeterKey = "showGMeter";
    static constexpr const char *showZBounceKey = "showZBounce";
    static constexpr const char *showEnergyBarKey = "showEnergyBar";
    static constexpr const char *showMapKey = "showMap";
    static constexpr const char *showTimestampKey = "showTimestamp";
    static constexpr const char *speedUnitKey = "speedUnit";
    // The single switch of older versions, migrated once and then removed.
    static constexpr const char *legacyShowTelemetryKey = "showTelemetry";

    // Runs the legacy migration on `defaults`; binds the settings (reads and writes nothing).
    VantorelProApp(UserDefaults &defaults, UndoCoordinator &undoCoordinator, UpdateChecker &updateChecker,
                   AppPools &pools, QObject *parent = nullptr);

    // When "showTelemetry" holds any value: a value reading as false switches the four
    // telemetry overlays off; the legacy key is removed either way. Nothing else is touched.
    static void migrateLegacyOverlaySwitch(UserDefaults &defaults);

    bool showTelemetryBar() const { return flag(showTelemetryBarKey); }
    bool showGMeter() const { return flag(showGMeterKey); }
    bool showZBounce() const { return flag(showZBounceKey); }
    bool showEnergyBar() const { return flag(showEnergyBarKey); }
    bool showMap() const { return flag(showMapKey); }
    bool showTimestamp() const { return flag(showTimestampKey); }
    // A stored text that names no unit reads as `auto` and stays stored.
    SpeedUnit speedUnit() const;

    void setShowTelemetryBar(bool v) { setFlag(showTelemetryBarKey, v); }
    void setShowGMeter(bool v) { setFlag(showGMeterKey, v); }
    void setShowZBounce(bool v) { setFlag(showZBounceKey, v); }
    void setShowEnergyBar(bool v) { setFlag(showEnergyBarKey, v); }
    void setShowMap(bool v) { setFlag(showMapKey, v); }
    void setShowTimestamp(bool v) { setFlag(showTimestampKey, v); }
    void setSpeedUnit(SpeedUnit unit);

    // True only when the telemetry bar, G-meter, Z-bounce and energy bar are all shown; the map
    // and the timestamp do not count.
    bool allTelemetryShown() const;
    // Stores the negation of allTelemetryShown() into those four switches.
    void toggleAllTelemetry();

    UndoCoordinator &undoCoordinator() const { return m_undoCoordinator; }
    UpdateChecker &updateChecker() const { return m_updateChecker; }
    HelpState &helpState() { return m_helpState; }
    UserDefaults &defaults() const { return m_defaults; }
    AppPools &pools() const { return m_pools; }
    // The highlight reel store the windows show: the one set here (borrowed; tools and tests
    // point it at a file of their own), else the application's own file.
    CompilationStore &compilationStore() const;
    void setCompilationStore(CompilationStore *store) { m_compilationStore = store; }

    void openHelp() { m_helpState.setShowHelp(true); }
    // Records where the sheet came from before presenting it.
    void openWhatsNew(bool autoShow);

    // The application's version text ("" when the build has none).
    static QString version();

  signals:
    // Something the menu commands read changed: an undo flag, a setting, a help flag or
    // whether an update check may start.
    void commandsChanged();

  private:
    bool flag(const char *key) const;
    void setFlag(const char *key, bool v);

    UserDefaults &m_defaults;
    UndoCoordinator &m_undoCoordinator;
    UpdateChecker &m_updateChecker;
    AppPools &m_pools;
    HelpState m_helpState;
    CompilationStore *m_compilationStore = nullptr;
};
