/*
 * Two subcommands render a standalone view into a PNG through the shared parse and save helpers:
 * the help view with an optional search, and the What's New view.
 */
#include "Shot.h"

#include "app/HelpView.h"
#include "app/WhatsNewView.h"

#include <QApplication>

namespace shot
{
int help(const QStringList &args)
{
    QString search;
    const auto common = parse(args, [&](const QString &option, const QString &value) {
        if (option != u"--search")
            return false;
        search = value;
        return true;
    });
    if (!common)
        return 2;
    HelpView view;
    view.setSearchText(search);
    view.show();
    QApplication::processEvents();
    return save(view, common->out) ? 0 : 1;
}

int whatsNew(const QStringList &args)
{
    bool autoShow = false;
    const auto common = parse(args, [&](const QString &option, const QString &value) {
        if (option != u"--auto")
            return false;
        // Only the value "1" turns the automatic mode on; any other value turns it off.
        autoShow = value == u"1";
        return true;
    });
    if (!common)
        return 2;
    WhatsNewView view(autoShow);
    // The ticker is turned off before the view shows.
    view.setTickerEnabled(false);
    view.show();
    QApplication::processEvents();
    return save(view, common->out) ? 0 : 1;
}
} // namespace shot
