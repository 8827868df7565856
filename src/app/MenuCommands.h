#pragma once

#include "model/SpeedUnit.h"

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

class VantorelProApp;

// One entry of a menu tree: a menu with children, an item that runs a command, or a separator.
// Commands are named by stable ids ("overlays.showMap"); whoever owns the actions runs them.
struct MenuNode {
    enum class Kind { menu, item, separator };
    Kind kind = Kind::item;
    QString id;
    QString title;
    QList<QKeySequence> shortcuts;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    std::vector<MenuNode> children;
    QString symbol;      // a symbol name for the icon, or empty
    QColor swatch;       // a colour dot as the icon when valid (tag rows)
    bool isText = false; // a line of plain text that does nothing

    static MenuNode separator()
    {
        MenuNode n;
        n.kind = Kind::separator;
        return n;
    }
    // The first node with this id, depth first; nullptr when none.
    const MenuNode *find(const QString &nodeId) const;
};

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

// The main window's menu bar as data: File, Edit, Overlays and Help, their titles, shortcuts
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
