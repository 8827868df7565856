/*
 * Builds the library window's toolbar. Pure functions turn a LibraryToolbarState snapshot into
 * MenuNode lists for the USB Import, Filter and Sort menus, and LibraryToolbar turns those lists
 * into QMenu actions each time a menu is about to show. A chosen entry comes back to perform() as
 * a string id, which calls the content view, the model or the USB importer and then refresh()
 * updates the Relink tint and the filter icon. The USB destination path is resolved on a
 * background pool: a ticket counter drops answers from older requests, and a changed answer
 * rebuilds the USB menu while it is open. The whole toolbar is disabled and hidden whenever the
 * content view's navigation depth is above zero.
 */
#include "ui/library/LibraryToolbar.h"

#include "library/LibraryViewModel.h"
#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/MomentKindStyle.h"
#include "ui/library/ContentView.h"
#include "usb/USBImportManager.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QThreadPool>
#include <QToolButton>

namespace librarytoolbar
{
namespace
{
// Sets only id, title, symbol and enabled; every other MenuNode field keeps its default, which
// check() and the destination line then change.
MenuNode entry(const QString &id, const QString &title, const QString &symbol, bool enabled = true)
{
    MenuNode n;
    n.id = id;
    n.title = title;
    n.symbol = symbol;
    n.enabled = enabled;
    return n;
}
// The caller works out the checked state from the snapshot; what choosing the entry does is
// decided in perform() by the id alone.
MenuNode check(const QString &id, const QString &title, const QString &symbol, bool checked)
{
    MenuNode n = entry(id, title, symbol);
    n.checkable = true;
    n.checked = checked;
    return n;
}
} // namespace

// The destination line is added only when a path has resolved; it is disabled and marked as text,
// so menuButton connects no trigger to it.
std::vector<MenuNode> usbImportMenu(const LibraryToolbarState &s)
{
    std::vector<MenuNode> m;
    // While a copy runs the importer refuses a second one; the entry says so before it is chosen.
    m.push_back(entry("usb.copy", "Copy from USB…", "square.and.arrow.down", !s.isCopying));
    m.push_back(entry("usb.inPlace", "Work in Place…", "externaldrive"));
    m.push_back(MenuNode::separator());
    if (s.destinationPath) {
        // The empty symbol leaves the text line without an icon in menuButton.
        MenuNode line = entry("usb.destination", "Destination: " + *s.destinationPath, {}, false);
        line.isText = true;
        m.push_back(line);
    }
    m.push_back(entry("usb.changeDestination", "Change Destination…", "folder"));
    m.push_back(entry("usb.resetDestination", "Reset Destination", "arrow.counterclockwise"));
    m.push_back(MenuNode::separator());
    m.push_back(entry("usb.moveLibrary", "Move Library to…", "arrow.right.square"));
    m.push_back(MenuNode::separator());
    m.push_back(check("usb.autoDetect", "Auto-Detect USB Drive", "bolt.fill", s.autoDetectEnabled));
    m.push_back(check("usb.hideExternal", "Hide External Events When Drive Detaches",
                      "externaldrive.badge.minus", s.hideExternalWhenDetached));
    return m;
}

std::vector<MenuNode> filterMenu(const LibraryToolbarState &s)
{
    std::vector<MenuNode> m;
    m.push_back(check("filter.external", "External Disk Only", "externaldrive", s.filterExternalOnly));
    m.push_back(MenuNode::separator());
    // Every tag filter off, the kinds of moments among them.
    m.push_back(check("filter.allTags", "All Tags", "tray.full", !s.filterTag && !s.filterMoment));
    m.push_back(MenuNode::separator());
    for (EventTag tag : EventTag::allCases()) {
        // The id is "filter.tag." plus the tag's raw value, which perform() reads back by cutting
        // the 11-character prefix. menuButton draws the swatch in place of any symbol.
        MenuNode n = check("filter.tag." + tag.rawValue(), tag.finderColorName(), {}, s.filterTag == tag);
        n.swatch = tag.color();
        m.push_back(n);
    }
    // The kinds of moments: choosing the checked kind again shows every event again.
    m.push_back(MenuNode::separator());
    // Ids are "filter.moment." plus the kind's key; perform() cuts the 14-character prefix to find
    // the kind again.
    for (MomentKind kind : allMomentKinds())
        m.push_back(check("filter.moment." + momentKindKey(kind), momentKindName(kind),
                          momentkindstyle::symbol(kind), s.filterMoment == kind));
    return m;
}

// A value that matches none of the cases gets an empty title.
QString sortTitle(LibrarySortOrder order)
{
    switch (order) {
    case LibrarySortOrder::dateNewest:
        return QStringLiteral("Event Date (Newest)");
    case LibrarySortOrder::dateOldest:
        return QStringLiteral("Event Date (Oldest)");
    case LibrarySortOrder::nameAZ:
        return QStringLiteral("Name (A \u2192 Z)");
    case LibrarySortOrder::nameZA:
        return QStringLiteral("Name (Z \u2192 A)");
    case LibrarySortOrder::folderDateNewest:
        return QStringLiteral("Folder Date (Newest)");
    case LibrarySortOrder::folderDateOldest:
        return QStringLiteral("Folder Date (Oldest)");
    case LibrarySortOrder::mostSevereMoment:
        return QStringLiteral("Most Severe Moment");
    }
    return {};
}

// Orders that come in pairs share one symbol: both name orders use the same symbol, and so do both
// folder-date orders.
QString sortSymbol(LibrarySortOrder order)
{
    switch (order) {
    case LibrarySortOrder::dateNewest:
        return QStringLiteral("calendar.badge.clock");
    case LibrarySortOrder::dateOldest:
        return QStringLiteral("calendar");
    case LibrarySortOrder::nameAZ:
    case LibrarySortOrder::nameZA:
        return QStringLiteral("textformat.abc");
    case LibrarySortOrder::folderDateNewest:
    case LibrarySortOrder::folderDateOldest:
        return QStringLiteral("folder.badge.gearshape");
    case LibrarySortOrder::mostSevereMoment:
        return QStringLiteral("exclamationmark.triangle");
    }
    return {};
}

std::vector<MenuNode> sortMenu(const LibraryToolbarState &s)
{
    std::vector<MenuNode> m;
    // Ids are "sort." plus the raw value, cut back at 5 characters in perform(); the entry equal
    // to the current order is the one checked.
    for (LibrarySortOrder order : LibrarySortOrder::allCases())
        m.push_back(
            check("sort." + order.rawValue(), sortTitle(order), sortSymbol(order), s.sortOrder == order));
    return m;
}

// refresh() compares this string with the one shown last, so the icon is made again only when the
// filled or outline form changes.
QString filterSymbol(const LibraryToolbarState &s)
{
    return (s.filterTag || s.filterMoment || s.filterExternalOnly)
               ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
               : QStringLiteral("line.3.horizontal.decrease.circle");
}
} // namespace librarytoolbar

namespace
{
// Draws a 10-pixel disc centred in a transparent 20×20 pixmap, so a tag colour shows as a dot
// beside its title.
QIcon swatchIcon(const QColor &c)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(5, 5, 10, 10));
    return QIcon(pm);
}

// Draws the symbol at 18, the toolbar's icon size, in the given tint; refresh() uses it for the
// Relink button's two colours.
QIcon tintedIcon(const QString &symbol, const QColor &tint)
{
    return QIcon(QPixmap::fromImage(Symbols::tinted(symbol, 18, Symbols::Weight::regular, tint, 2.0)));
}
} // namespace

// The spacer goes in first and pushes every later widget to the right edge. m_relink, m_filter and
// m_usbMenu are created before refresh() and refreshDestination() run at the end, because both of
// those read them.
LibraryToolbar::LibraryToolbar(ContentView &content, LibraryViewModel &model, UserDefaults &defaults,
                               QWidget *parent)
    : QToolBar(parent), m_content(content), m_usb(content.usbManager()), m_model(model), m_defaults(defaults)
{
    setObjectName(QStringLiteral("libraryToolbar"));
    setWindowTitle(QStringLiteral("Library"));
    setMovable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(18, 18));

    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    // While an import walks the chosen folders (on a drive, for seconds) a busy bar says so; the
    // events join the list when the walk is done.
    m_importing = new QProgressBar;
    m_importing->setObjectName(QStringLiteral("importProgress"));
    // A range of 0 to 0 turns the bar into an indeterminate busy indicator, with no percentage to
    // update.
    m_importing->setRange(0, 0);
    m_importing->setMaximumWidth(90);
    m_importing->setMaximumHeight(12);
    m_importing->setTextVisible(false);
    m_importing->setToolTip(QStringLiteral("Importing…"));
    m_importing->setAccessibleName(QStringLiteral("Importing…"));
    // A widget on a QToolBar is shown and hidden through the QAction returned by addWidget, so
    // that action is kept and not the bar.
    m_importingAction = addWidget(m_importing);
    // Starts out matching the model, in case an import is already running when the toolbar is
    // made.
    m_importingAction->setVisible(m_model.isImporting());
    connect(&m_model, &LibraryViewModel::importingChanged, this,
            [this] { m_importingAction->setVisible(m_model.isImporting()); });

    m_relink = new QToolButton;
    m_relink->setToolTip(QStringLiteral("Relink — find events moved in the file manager and restore them"));
    m_relink->setAccessibleName(QStringLiteral("Relink"));
    connect(m_relink, &QToolButton::clicked, this, [this] { m_content.startRelink(); });
    addWidget(m_relink);

    auto *import = new QToolButton;
    import->setText(QStringLiteral("Import"));
    import->setIcon(Symbols::icon(u"tray.and.arrow.down"));
    import->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    import->setToolTip(QStringLiteral("Import dashcam clip folders"));
    connect(import, &QToolButton::clicked, this, [this] { m_content.openImportPanel(); });
    addWidget(import);

    // The title must be exactly "USB Import": menuButton keeps this menu's build closure only for
    // that title.
    QToolButton *usb =
        menuButton(QStringLiteral("USB Import"), QStringLiteral("Import clips from a USB Tesla drive"),
                   [this] { return librarytoolbar::usbImportMenu(state()); });
    usb->setIcon(Symbols::icon(u"externaldrive.badge.plus"));
    m_usbMenu = usb->menu();
    // The menu shows the destination known now and asks again; a different answer rebuilds it.
    connect(m_usbMenu, &QMenu::aboutToShow, this, &LibraryToolbar::refreshDestination);
    addSeparator();
    m_filter = menuButton(QStringLiteral("Filter"), QStringLiteral("Filter by tag or moment"),
                          [this] { return librarytoolbar::filterMenu(state()); });
    QToolButton *sort = menuButton(QStringLiteral("Sort"), QStringLiteral("Sort events"),
                                   [this] { return librarytoolbar::sortMenu(state()); });
    sort->setIcon(Symbols::icon(u"arrow.up.arrow.down"));

    connect(&content, &ContentView::toolbarStateChanged, this, &LibraryToolbar::refresh);
    connect(&content, &ContentView::navigationDepthChanged, this, &LibraryToolbar::navigationDepthChanged);
    // The signals report only later changes, so the current depth, icons and destination are
    // applied once here.
    navigationDepthChanged(content.navigationDepth());
    refresh();
    refreshDestination();
}

// m_hiddenForScreen makes hide() and show() happen only when the depth moves between zero and
// nonzero; a step from 1 to 2 does nothing more. A toolbar hidden for some other reason is not
// shown again at depth 0 unless this method hid it.
void LibraryToolbar::navigationDepthChanged(int depth)
{
    // The list's own actions (import, relink, the drive menu, the library move, its filters and
    // order) must not run under an opened event or reel: a move would take its folder away.
    setEnabled(depth == 0);
    if (depth > 0 && !m_hiddenForScreen) {
        m_hiddenForScreen = true;
        hide();
    } else if (depth == 0 && m_hiddenForScreen) {
        m_hiddenForScreen = false;
        show();
    }
}

void LibraryToolbar::setDestinationSource(DestinationSource source)
{
    // An empty source makes refreshDestination fall back to the importer's stored resolver;
    // resolving at once makes the line follow the new source.
    m_destinationSource = std::move(source);
    refreshDestination();
}

void LibraryToolbar::refreshDestination()
{
    const auto resolver = m_destinationSource ? m_destinationSource() : m_usb.storedDestinationResolver();
    // Every call raises the ticket, including the no-resolver path. Older answers are therefore
    // dropped: if calls take tickets 3 and then 4, an answer for 3 that comes back after 4 was
    // issued is ignored.
    const uint64_t ticket = ++m_destinationTicket;
    if (!resolver) {
        setDestination(std::nullopt); // nothing stored: known without looking at any disk
        return;
    }
    // The resolver runs on the model's general pool; its result comes back with the ticket it was
    // started under.
    guarded::runOn(m_model.pools().general(), this, *resolver, [this, ticket](std::optional<QString> path) {
        if (ticket == m_destinationTicket)
            setDestination(std::move(path));
    });
}

void LibraryToolbar::setDestination(std::optional<QString> path)
{
    // Only a changed path rebuilds the USB menu, and only while it is visible; a closed menu is
    // rebuilt anyway the next time it opens. destinationResolved is emitted for every answer that
    // gets through the ticket check.
    const bool changed = path != m_destinationPath;
    m_destinationPath = std::move(path);
    if (changed && m_usbMenu && m_usbMenu->isVisible() && m_rebuildUsbMenu)
        m_rebuildUsbMenu();
    emit destinationResolved();
}

// InstantPopup opens the menu on any press of the button. The menu is parented to the button, and
// build calls tree() again each time the menu is about to show.
QToolButton *LibraryToolbar::menuButton(const QString &title, const QString &help,
                                        std::function<std::vector<MenuNode>()> tree)
{
    auto *button = new QToolButton;
    button->setText(title);
    button->setToolTip(help);
    button->setAccessibleName(title);
    button->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    menu->setObjectName(title);
    // Built from the state each time it opens, like the destination line that must follow the
    // stored bookmark.
    auto build = [this, menu, tree] {
        // clear() deletes the actions this menu created, together with their triggered connections
        // from the last build.
        menu->clear();
        for (const MenuNode &n : tree()) {
            if (n.kind == MenuNode::Kind::separator) {
                menu->addSeparator();
                continue;
            }
            // Titles carry paths (the destination line): "&" is shown as written, never taken as
            // a keyboard mnemonic.
            QAction *a = menu->addAction(QString(n.title).replace(u'&', QLatin1String("&&")));
            a->setObjectName(n.id);
            if (n.swatch.isValid())
                a->setIcon(swatchIcon(n.swatch));
            else if (!n.symbol.isEmpty())
                a->setIcon(Symbols::icon(n.symbol));
            a->setEnabled(n.enabled);
            a->setCheckable(n.checkable);
            a->setChecked(n.checked);
            // The id is copied for the lambda because n belongs to the temporary vector returned
            // by tree().
            const QString id = n.id;
            if (!n.isText)
                connect(a, &QAction::triggered, this, [this, id] { perform(id); });
        }
    };
    connect(menu, &QMenu::aboutToShow, this, build);
    // Only the USB menu keeps its build closure, so that setDestination can rebuild it while it is
    // open. The match is on the title text.
    if (title == u"USB Import")
        m_rebuildUsbMenu = build;
    button->setMenu(menu);
    addWidget(button);
    return button;
}

LibraryToolbarState LibraryToolbar::state() const
{
    // Apart from destinationPath, every field is read live from the content view, the model or the
    // importer when the snapshot is taken.
    LibraryToolbarState s;
    s.isRelinking = m_content.isRelinking();
    s.filterTag = m_content.filterTag();
    s.filterMoment = m_content.filterMoment();
    s.filterExternalOnly = m_content.filterExternalOnly();
    s.sortOrder = m_content.sortOrder();
    s.hideExternalWhenDetached = m_model.hideExternalWhenDetached();
    s.autoDetectEnabled = m_usb.autoDetectEnabled();
    s.isCopying = m_usb.isCopying();
    // Resolved in the background only to show the path; no access to the folder is started.
    s.destinationPath = m_destinationPath;
    return s;
}

void LibraryToolbar::perform(const QString &id)
{
    // Checked again here as well as by disabling the toolbar, so an entry that is triggered while
    // a screen is pushed changes nothing.
    if (m_content.navigationDepth() > 0)
        return;
    if (id == u"usb.copy") {
        m_usb.copyFromUSB(m_model);
    } else if (id == u"usb.inPlace") {
        m_usb.chooseFolderToOpenInPlace(m_model);
    } else if (id == u"usb.changeDestination") {
        // The choice lives on as the importer's stored bookmark; choosing starts no access to
        // the folder, so there is none to end here.
        m_usb.chooseDestination();
        refreshDestination();
    } else if (id == u"usb.resetDestination") {
        m_usb.forgetDestination();
        refreshDestination();
    } else if (id == u"usb.moveLibrary") {
        m_content.chooseLibraryMigrationDestination();
    } else if (id == u"usb.autoDetect") {
        // Through the importer, so detection follows the switch at once, not after a restart.
        m_usb.setAutoDetectEnabled(!m_usb.autoDetectEnabled());
    } else if (id == u"usb.hideExternal") {
        m_model.setHideExternalWhenDetached(!m_model.hideExternalWhenDetached());
    } else if (id == u"filter.external") {
        m_content.setFilterExternalOnly(!m_content.filterExternalOnly());
    } else if (id == u"filter.allTags") {
        m_content.setFilterTag(std::nullopt);
        m_content.setFilterMoment(std::nullopt);
    } else if (id.startsWith(u"filter.tag.")) {
        // mid(11) cuts off "filter.tag."; a raw value that matches no tag does nothing. Choosing
        // the checked tag again keeps it set, unlike the moment kinds below.
        if (const auto tag = EventTag::fromRawValue(id.mid(11)))
            m_content.setFilterTag(*tag);
    } else if (id.startsWith(u"filter.moment.")) {
        // mid(14) cuts off "filter.moment.". Choosing the kind already set clears it: with kind K
        // on, choosing K sets nullopt, and choosing another kind switches to that kind.
        if (const auto kind = momentKindFromKey(id.mid(14)))
            m_content.setFilterMoment(m_content.filterMoment() == kind ? std::nullopt
                                                                       : std::optional<MomentKind>(kind));
    } else if (id.startsWith(u"sort.")) {
        if (const auto order = LibrarySortOrder::fromRawValue(id.mid(5)))
            m_content.setSortOrder(*order);
    }
    // Brings the Relink tint and the filter icon in line with whatever the chosen entry changed.
    refresh();
}

void LibraryToolbar::refresh()
{
    // Runs at every change of the window's state: icons are made only when what they show
    // changed.
    const bool relinking = m_content.isRelinking();
    // m_shownRelinking starts as nullopt, so the first call always sets the icon: Highlight while
    // relinking, PlaceholderText otherwise.
    if (m_shownRelinking != relinking) {
        m_shownRelinking = relinking;
        const QColor tint =
            relinking ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
        m_relink->setIcon(tintedIcon(QStringLiteral("link"), tint));
    }
    // Only the three filter fields are filled, because filterSymbol reads nothing else.
    LibraryToolbarState s;
    s.filterTag = m_content.filterTag();
    s.filterMoment = m_content.filterMoment();
    s.filterExternalOnly = m_content.filterExternalOnly();
    const QString filter = librarytoolbar::filterSymbol(s);
    if (filter != m_shownFilterSymbol) {
        m_shownFilterSymbol = filter;
        m_filter->setIcon(Symbols::icon(filter));
    }
}
