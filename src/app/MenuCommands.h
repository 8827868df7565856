#pragma once

#include "model/SpeedUnit.h"
#include "ui/common/MenuNode.h"

#include <QString>

#include <vector>

class VantorelProApp;

// What the menu bar shows depends only on this.
struct MenuState {
    bool canUndo = false;
    bool canRedo = false;
    bool showTelemetryBar = true;
    bool showGMeter = true;
    bool showZBounce = true;
    bool showEnergyBar = true;
    bool showMap = true;
    bool showTimestamp = true;
    SpeedUnit speedUnit = SpeedUnit::auto_;
    bool canCheckForUpdates = false;
};

// The main window's menu bar as data: File (with the commands for the cars' encrypted clips),
// Edit, Overlays and Help, their titles, shortcuts
// (Ctrl where other platforms use Cmd), enabled states and check marks. Pure functions.
namespace menucommands
{
MenuState stateOf(const VantorelProApp &app);
std::vector<MenuNode> menuBar(const MenuState &state);
// The title of the first Overlays item for this state.
QString toggleAllTitle(const MenuState &state);
// The id of the speed-unit row of a unit ("overlays.speedUnit.kmh").
QString speedUnitId(SpeedUnit unit);

// Ids of the commands (fixed).
inline const QString newWindow = QStringLiteral("file.newWindow");
inline const QString closeWindow = QStringLiteral("file.closeWindow");
inline const QString unlockEncryptedClips = QStringLiteral("file.unlockEncryptedClips");
inline const QString importKeys = QStringLiteral("file.importKeys");
inline const QString exportKeys = QStringLiteral("file.exportKeys");
inline const QString saveDecryptedCopies = QStringLiteral("file.saveDecryptedCopies");
inline const QString settings = QStringLiteral("file.settings");
inline const QString quit = QStringLiteral("file.quit");
inline const QString undo = QStringLiteral("edit.undo");
inline const QString redo = QStringLiteral("edit.redo");
inline const QString toggleAllTelemetry = QStringLiteral("overlays.toggleAllTelemetry");
inline const QString showTelemetryBar = QStringLiteral("overlays.showTelemetryBar");
inline const QString showGMeter = QStringLiteral("overlays.showGMeter");
inline const QString showZBounce = QStringLiteral("overlays.showZBounce");
inline const QString showEnergyBar = QStringLiteral("overlays.showEnergyBar");
inline const QString showMap = QStringLiteral("overlays.showMap");
inline const QString showTimestamp = QStringLiteral("overlays.showTimestamp");
inline const QString whatsNew = QStringLiteral("help.whatsNew");
inline const QString help = QStringLiteral("help.help");
inline const QString checkForUpdates = QStringLiteral("help.checkForUpdates");
inline const QString about = QStringLiteral("help.about");
} // namespace menucommands
