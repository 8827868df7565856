/*
 * Describes the menu bar as plain MenuNode data built from a MenuState snapshot. stateOf() takes
 * the snapshot from the app, and menuBar() turns it into the File, Edit, Overlays and Help menus
 * with the small builders below. Item ids are the header constants, which MainWindow::perform
 * compares against. The speed-unit rows come from SpeedUnit::allCases() and are named through
 * speedUnitId(), so the builder and the dispatcher produce the same strings.
 */
#include "app/MenuCommands.h"

#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "model/UndoCoordinator.h"

namespace menucommands
{
namespace
{
// By default an item has no shortcuts and is enabled; it stays enabled unless a state flag such as
// s.canUndo is passed in.
MenuNode item(const QString &id, const QString &title, QList<QKeySequence> keys = {}, bool enabled = true)
{
    MenuNode n;
    n.kind = MenuNode::Kind::item;
    n.id = id;
    n.title = title;
    n.shortcuts = std::move(keys);
    n.enabled = enabled;
    return n;
}

// A toggle is an item that is always enabled and is made checkable, with its mark taken from the
// state.
MenuNode toggle(const QString &id, const QString &title, bool checked, QList<QKeySequence> keys = {})
{
    MenuNode n = item(id, title, std::move(keys));
    n.checkable = true;
    n.checked = checked;
    return n;
}

// A menu node sets only its kind, id, title and children; the binder uses the title when it
// creates the submenu.
MenuNode menu(const QString &id, const QString &title, std::vector<MenuNode> children)
{
    MenuNode n;
    n.kind = MenuNode::Kind::menu;
    n.id = id;
    n.title = title;
    n.children = std::move(children);
    return n;
}

QString speedUnitTitle(SpeedUnit unit)
{
    switch (unit) {
    case SpeedUnit::auto_:
        return QStringLiteral("System locale (auto)");
    case SpeedUnit::kmh:
        return QStringLiteral("km/h");
    case SpeedUnit::mph:
        return QStringLiteral("mph");
    }
    // A value outside the three cases gets an empty title.
    return {};
}
} // namespace

MenuState stateOf(const VantorelProApp &app)
{
    MenuState s;
    // Each value is read at call time. The binder calls this on every refresh, so nothing is
    // cached between calls.
    s.canUndo = app.undoCoordinator().canUndo();
    s.canRedo = app.undoCoordinator().canRedo();
    s.showTelemetryBar = app.showTelemetryBar();
    s.showGMeter = app.showGMeter();
    s.showZBounce = app.showZBounce();
    s.showEnergyBar = app.showEnergyBar();
    s.showMap = app.showMap();
    s.showTimestamp = app.showTimestamp();
    s.speedUnit = app.speedUnit();
    s.canCheckForUpdates = app.updateChecker().canCheckForUpdates();
    return s;
}

QString toggleAllTitle(const MenuState &s)
{
    // Only the four telemetry bars count, not map or timestamp. With all four shown, the title is
    // "Hide All Telemetry"; with only the G-meter off, it is "Show All Telemetry".
    const bool all = s.showTelemetryBar && s.showGMeter && s.showZBounce && s.showEnergyBar;
    return all ? QStringLiteral("Hide All Telemetry") : QStringLiteral("Show All Telemetry");
}

QString speedUnitId(SpeedUnit unit)
{
    // The id is built from the unit's rawValue, so MainWindow::perform finds the unit by building
    // the same id for each case.
    return QStringLiteral("overlays.speedUnit.") + unit.rawValue();
}

std::vector<MenuNode> menuBar(const MenuState &s)
{
    std::vector<MenuNode> speedRows;
    for (SpeedUnit::Case c : SpeedUnit::allCases()) {
        // Exactly the row whose case equals s.speedUnit is checked.
        MenuNode row = toggle(speedUnitId(c), speedUnitTitle(c), s.speedUnit == c);
        speedRows.push_back(std::move(row));
    }

    // The menus appear on the bar in this order. A state change alters only titles, enabled states
    // and checks, never the structure, so a refresh updates the menus in place.
    return {
        menu(QStringLiteral("file"), QStringLiteral("&File"),
             {
                 item(newWindow, QStringLiteral("New Window"), {QKeySequence(Qt::CTRL | Qt::Key_N)}),
                 item(closeWindow, QStringLiteral("Close Window"), {QKeySequence(Qt::CTRL | Qt::Key_W)}),
                 MenuNode::separator(),
                 item(unlockEncryptedClips, QStringLiteral("Unlock Encrypted Clips…")),
                 item(importKeys, QStringLiteral("Import Keys…")),
                 item(exportKeys, QStringLiteral("Export Keys…")),
                 item(saveDecryptedCopies, QStringLiteral("Save Decrypted Copies…")),
                 MenuNode::separator(),
                 item(settings, QStringLiteral("Settings…"), {QKeySequence(Qt::CTRL | Qt::Key_Comma)}),
                 MenuNode::separator(),
                 item(quit, QStringLiteral("Quit Vantorel Pro"), {QKeySequence(Qt::CTRL | Qt::Key_Q)}),
             }),
        // Fixed titles: they never name the action that would be undone.
        menu(QStringLiteral("edit"), QStringLiteral("&Edit"),
             {
                 item(undo, QStringLiteral("Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, s.canUndo),
                 item(redo, QStringLiteral("Redo"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                      s.canRedo),
             }),
        menu(
            QStringLiteral("overlays"), QStringLiteral("&Overlays"),
            {
                item(toggleAllTelemetry, toggleAllTitle(s), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}),
                MenuNode::separator(),
                toggle(showTelemetryBar, QStringLiteral("Telemetry Bar"), s.showTelemetryBar),
                toggle(showGMeter, QStringLiteral("G-Meter"), s.showGMeter),
                toggle(showZBounce, QStringLiteral("Z-Bounce"), s.showZBounce),
                toggle(showEnergyBar, QStringLiteral("Energy Bar"), s.showEnergyBar),
                MenuNode::separator(),
                menu(QStringLiteral("overlays.speedUnit"), QStringLiteral("Speed Unit"),
                     std::move(speedRows)),
                MenuNode::separator(),
                toggle(showMap, QStringLiteral("Show Map"), s.showMap,
                       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)}),
                toggle(showTimestamp, QStringLiteral("Show Timestamp"), s.showTimestamp,
                       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}),
            }),
        // Linux has no application menu: the update check and About join the Help menu.
        menu(QStringLiteral("help"), QStringLiteral("&Help"),
             {
                 item(whatsNew, QStringLiteral("What's New…")),
                 MenuNode::separator(),
                 item(help, QStringLiteral("Vantorel Pro Help"),
                      {QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(QKeySequence::HelpContents)}),
                 MenuNode::separator(),
                 item(checkForUpdates, QStringLiteral("Check for Updates…"), {}, s.canCheckForUpdates),
                 item(about, QStringLiteral("About Vantorel Pro")),
             }),
    };
}
} // namespace menucommands
