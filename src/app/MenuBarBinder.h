#pragma once

#include "app/MenuCommands.h"

#include <QHash>
#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

// Turns a menu tree into QActions on a menu bar and keeps them in step with the tree: refresh()
// asks for the tree again and updates titles, enabled states and check marks in place (the
// menus are rebuilt only when the tree's shape changed). Choosing an item runs `perform` with
// its id and then refreshes, so a check mark always shows the state, not the click.
//
// GUI thread only. The menu bar is borrowed.
class MenuBarBinder : public QObject
{
    Q_OBJECT

  public:
    using Tree = std::function<std::vector<MenuNode>()>;
    using Perform = std::function<void(const QString &id)>;

    MenuBarBinder(QMenuBar *menuBar, Tree tree, Perform perform, QObject *parent = nullptr);

    void refresh();
    // The action of an item id; nullptr when none.
    QAction *action(const QString &id) const { return m_actions.value(id); }

  private:
    void rebuild(const std::vector<MenuNode> &tree);
    void fill(QMenu *menu, const std::vector<MenuNode> &nodes);
    static QString shapeOf(const std::vector<MenuNode> &nodes);
    void apply(const std::vector<MenuNode> &nodes);

    QMenuBar *m_menuBar;
    Tree m_tree;
    Perform m_perform;
    QString m_shape;
    QHash<QString, QAction *> m_actions;
};
