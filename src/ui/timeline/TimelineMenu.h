#pragma once

#include <QString>

#include <functional>
#include <vector>

// A context menu as data: the timeline's menu builders return it, tests read it, and the widget
// turns it into a QMenu. An item without action and children is a separator when `separator`
// is set. Actions hold the values they pass, captured when the menu was built.
struct TimelineMenuItem {
    QString title;
    QString shortcut; // display text of the key equivalent in portable form ("Ctrl+B"), or empty
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    std::function<void()> action;
    std::vector<TimelineMenuItem> children; // a submenu when not empty

    static TimelineMenuItem makeSeparator()
    {
        TimelineMenuItem item;
        item.separator = true;
        return item;
    }
};

using TimelineMenu = std::vector<TimelineMenuItem>;
