/*
 * Mirrors a MenuNode tree onto a QMenuBar. refresh() asks for the tree again and compares a shape
 * string with the last one. It rebuilds the menus and actions only when the structure differs,
 * then applies titles, enabled states and check marks to the existing actions, which are found by
 * id.
 */
#include "app/MenuBarBinder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

MenuBarBinder::MenuBarBinder(QMenuBar *menuBar, Tree tree, Perform perform, QObject *parent)
    : QObject(parent), m_menuBar(menuBar), m_tree(std::move(tree)), m_perform(std::move(perform))
{
    refresh();
}

QString MenuBarBinder::shapeOf(const std::vector<MenuNode> &nodes)
{
    QString s;
    for (const MenuNode &n : nodes) {
        // Kinds, ids and nesting make up the shape, but item titles do not. A changing title, such
        // as the first Overlays item's, is therefore applied in place without a rebuild.
        s += QString::number(int(n.kind)) + n.id + u'(' + shapeOf(n.children) + u')';
        if (n.kind == MenuNode::Kind::menu)
            s += n.title; // a menu's title is set when it is made
    }
    return s;
}

void MenuBarBinder::refresh()
{
    const std::vector<MenuNode> tree = m_tree();
    const QString shape = shapeOf(tree);
    if (shape != m_shape) {
        m_shape = shape;
        // The rebuild comes before apply() so that apply() finds the newly created actions.
        rebuild(tree);
    }
    apply(tree);
}

void MenuBarBinder::rebuild(const std::vector<MenuNode> &tree)
{
    m_menuBar->clear();
    m_actions.clear();
    for (const MenuNode &n : tree) {
        // Only menu nodes become top-level entries; items and separators at the top level are
        // dropped.
        if (n.kind != MenuNode::Kind::menu)
            continue;
        QMenu *menu = m_menuBar->addMenu(n.title);
        menu->setObjectName(n.id);
        fill(menu, n.children);
    }
}

void MenuBarBinder::fill(QMenu *menu, const std::vector<MenuNode> &nodes)
{
    for (const MenuNode &n : nodes) {
        switch (n.kind) {
        case MenuNode::Kind::separator:
            menu->addSeparator();
            break;
        case MenuNode::Kind::menu: {
            QMenu *sub = menu->addMenu(n.title);
            sub->setObjectName(n.id);
            fill(sub, n.children);
            break;
        }
        case MenuNode::Kind::item: {
            QAction *a = menu->addAction(n.title);
            a->setObjectName(n.id);
            a->setShortcuts(n.shortcuts);
            const QString id = n.id;
            // The refresh after the command makes a check mark show the resulting state. The id is
            // captured by value because the node is temporary.
            connect(a, &QAction::triggered, this, [this, id] {
                m_perform(id);
                refresh();
            });
            // With duplicate item ids, the later action replaces the earlier one here, and only
            // that one is updated afterwards.
            m_actions.insert(id, a);
            break;
        }
        }
    }
}

void MenuBarBinder::apply(const std::vector<MenuNode> &nodes)
{
    for (const MenuNode &n : nodes) {
        if (n.kind == MenuNode::Kind::menu) {
            apply(n.children);
            continue;
        }
        // Nodes without a recorded action, such as separators, are skipped.
        QAction *a = m_actions.value(n.id);
        if (!a)
            continue;
        a->setText(n.title);
        a->setEnabled(n.enabled);
        a->setCheckable(n.checkable);
        a->setChecked(n.checked);
    }
}
