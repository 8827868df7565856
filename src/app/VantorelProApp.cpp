/*
 * Binds the overlay settings to user-defaults keys and funnels every change the menus care about
 * into commandsChanged(). The constructor first migrates the legacy switch, then forwards the
 * undo, update-check and help signals. It also filters changes to the defaults down to the seven
 * overlay keys. Reads fall back to built-in defaults without writing anything back.
 */
#include "app/VantorelProApp.h"

#include "app/UpdateChecker.h"
#include "highlights/CompilationStore.h"
#include "model/UndoCoordinator.h"
#include "platform/UserDefaults.h"

#ifndef VP_APP_VERSION
#define VP_APP_VERSION ""
#endif

namespace
{
const char *const kOverlayKeys[] = {
    VantorelProApp::showTelemetryBarKey, VantorelProApp::showGMeterKey, VantorelProApp::showZBounceKey,
    VantorelProApp::showEnergyBarKey,    VantorelProApp::showMapKey,    VantorelProApp::showTimestampKey,
    VantorelProApp::speedUnitKey,
};
} // namespace

VantorelProApp::VantorelProApp(UserDefaults &defaults, UndoCoordinator &undoCoordinator,
                               UpdateChecker &updateChecker, AppPools &pools, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_undoCoordinator(undoCoordinator),
      m_updateChecker(updateChecker), m_pools(pools)
{
    // The migration runs before the defaults are connected, so its writes emit no
    // commandsChanged().
    migrateLegacyOverlaySwitch(defaults);

    connect(&undoCoordinator, &UndoCoordinator::canUndoChanged, this, &VantorelProApp::commandsChanged);
    connect(&undoCoordinator, &UndoCoordinator::canRedoChanged, this, &VantorelProApp::commandsChanged);
    connect(&updateChecker, &UpdateChecker::canCheckForUpdatesChanged, this,
            &VantorelProApp::commandsChanged);
    connect(&m_helpState, &HelpState::changed, this, &VantorelProApp::commandsChanged);
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        // The loop returns at the first match, so one key change emits once; changes to any other
        // key, including the legacy one, are ignored.
        for (const char *k : kOverlayKeys)
            if (key == QLatin1String(k))
                return emit commandsChanged();
    });
}

void VantorelProApp::migrateLegacyOverlaySwitch(UserDefaults &defaults)
{
    const QString legacy = QString::fromLatin1(legacyShowTelemetryKey);
    const auto stored = defaults.value(legacy);
    if (!stored)
        return;
    // Arrays and dictionaries have no Boolean reading: they count as false, like the platform's
    // Boolean read of a value it cannot convert.
    if (!UserDefaults::boolFromJson(*stored).value_or(false)) {
        // Only the four telemetry switches are touched. A legacy value reading as true leaves them
        // unset, and unset already reads as shown.
        for (const char *key : {showTelemetryBarKey, showGMeterKey, showZBounceKey, showEnergyBarKey})
            defaults.setBool(QString::fromLatin1(key), false);
    }
    defaults.remove(legacy);
}

bool VantorelProApp::flag(const char *key) const
{
    // When boolValue() gives nothing, the switch reads as shown, so a fresh installation shows
    // every overlay.
    return m_defaults.boolValue(QString::fromLatin1(key)).value_or(true);
}

void VantorelProApp::setFlag(const char *key, bool v)
{
    m_defaults.setBool(QString::fromLatin1(key), v);
}

SpeedUnit VantorelProApp::speedUnit() const
{
    const auto raw = m_defaults.string(QString::fromLatin1(speedUnitKey));
    if (!raw)
        return SpeedUnit::auto_;
    return SpeedUnit::fromRawValue(*raw).value_or(SpeedUnit::auto_);
}

void VantorelProApp::setSpeedUnit(SpeedUnit unit)
{
    m_defaults.setString(QString::fromLatin1(speedUnitKey), unit.rawValue());
}

bool VantorelProApp::allTelemetryShown() const
{
    return showTelemetryBar() && showGMeter() && showZBounce() && showEnergyBar();
}

void VantorelProApp::toggleAllTelemetry()
{
    // For example, with the bar, G-meter and Z-bounce shown but the energy bar hidden, this is
    // true, so all four are switched on; all four are switched off only when all four are shown.
    const bool v = !allTelemetryShown();
    setShowTelemetryBar(v);
    setShowGMeter(v);
    setShowZBounce(v);
    setShowEnergyBar(v);
}

void VantorelProApp::openWhatsNew(bool autoShow)
{
    // The mode is set before showing, so whoever reacts to the show flag already sees which mode
    // to use.
    m_helpState.setWhatsNewAutoShow(autoShow);
    m_helpState.setShowWhatsNew(true);
}

QString VantorelProApp::version()
{
    return QStringLiteral(VP_APP_VERSION);
}

CompilationStore &VantorelProApp::compilationStore() const
{
    // The shared store is used whenever none was set or the store was set back to null.
    return m_compilationStore ? *m_compilationStore : CompilationStore::shared();
}
