#pragma once

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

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
