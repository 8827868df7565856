/*
 * Builds the library window's left column once, in the constructor, and afterwards only updates it
 * in sync, which runs on the controller's changed signal. Every click, keystroke and edit is
 * handed to the controller rather than changing the widgets directly, so the controller's state is
 * the one source the column draws from. The unseen badge sits in no layout: placeBadge positions
 * it by hand over the Category tab group after every resize, show and sync. The secondary text
 * colours are worked out again whenever the palette changes.
 */
#include "ui/library/LibrarySidebar.h"

#include "library/LibraryViewModel.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/Contrast.h"
#include "ui/library/EventListView.h"
#include "ui/library/LibraryTexts.h"
#include "ui/library/LibraryWindowController.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// A vertical divider gets a fixed 20-pixel height so that it stays short between the tab groups
// instead of spanning the row's full height.
QFrame *divider(QWidget *parent, bool vertical = false)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    if (vertical)
        line->setFixedHeight(20);
    return line;
}

// Plain text keeps event and drive names from being read as rich-text markup.
QLabel *plain(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Escape in the search field empties and closes it; losing the focus closes an empty one.
class SearchFieldFilter : public QObject
{
  public:
    explicit SearchFieldFilter(LibraryWindowController &controller, QObject *parent)
        : QObject(parent), m_controller(controller)
    {
    }
    // Escape is consumed by returning true, so neither the line edit nor the window acts on it as
    // well. FocusOut is reported to the controller and then passed on, so the field still handles
    // its own loss of focus.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_controller.clearSearch();
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            m_controller.searchFocusLost();
        return QObject::eventFilter(watched, event);
    }

  private:
    // The filter is owned by the search field, so the controller must outlive the field.
    LibraryWindowController &m_controller;
};

// A click anywhere on the closed search strip opens the field, as the magnifier does.
class SearchStripFilter : public QObject
{
  public:
    explicit SearchStripFilter(LibraryWindowController &controller, QObject *parent)
        : QObject(parent), m_controller(controller)
    {
    }
    // Only a left-button release opens the field, and that release is consumed. Presses and other
    // buttons pass through to the strip.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_controller.expandSearch();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    LibraryWindowController &m_controller;
};
} // namespace

LibrarySidebar::LibrarySidebar(LibraryWindowController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Pane switch.
    auto *paneRow = new QWidget(this);
    auto *paneLayout = new QHBoxLayout(paneRow);
    paneLayout->setContentsMargins(12, 8, 12, 6);
    paneLayout->setSpacing(0);
    // The button ids 0 and 1 double as the stacked widget's page indices. sync and the idClicked
    // handler both rely on 1 meaning Highlights.
    m_paneGroup = new QButtonGroup(this);
    const char *paneTitles[] = {"Events", "Highlights"};
    for (int i = 0; i < 2; ++i) {
        auto *button = new QToolButton(paneRow);
        button->setText(QString::fromLatin1(paneTitles[i]));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_paneGroup->addButton(button, i);
        paneLayout->addWidget(button);
    }
    // Checks Events from the start, so the switch shows a selection before the first sync.
    m_paneGroup->button(0)->setChecked(true);
    column->addWidget(paneRow);
    column->addWidget(divider(this));

    m_panes = new QStackedWidget(this);
    auto *events = new QWidget(m_panes);
    auto *eventsLayout = new QVBoxLayout(events);
    eventsLayout->setContentsMargins(0, 0, 0, 0);
    eventsLayout->setSpacing(0);
    eventsLayout->addWidget(buildSearchRow());
    eventsLayout->addWidget(buildTabRow());
    eventsLayout->addWidget(buildBatchBar());
    eventsLayout->addWidget(buildBanner());
    m_momentProgress = plain(events);
    m_momentProgress->setObjectName(QStringLiteral("momentProgress"));
    m_momentProgress->setContentsMargins(12, 3, 12, 3);
    {
        QFont small = m_momentProgress->font();
        // Scales the label's own size, for example 13 pt becomes 11.7 pt.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        m_momentProgress->setFont(small);
    }
    m_momentProgress->setVisible(false);
    eventsLayout->addWidget(m_momentProgress);
    m_list = new EventListView(controller, events);
    // Stretch factor 1 gives the event list all the height the rows above it leave free.
    eventsLayout->addWidget(m_list, 1);
    m_panes->addWidget(events);
    // The highlights pane: the reel list once the window hands it over (setHighlightsPane).
    m_highlights = new QWidget(m_panes);
    auto *highlightsLayout = new QVBoxLayout(m_highlights);
    highlightsLayout->setContentsMargins(0, 0, 0, 0);
    highlightsLayout->setSpacing(0);
    m_panes->addWidget(m_highlights);
    column->addWidget(m_panes, 1);
    // idClicked fires only on user clicks, so the setChecked calls in sync never echo back into
    // the controller.
    connect(m_paneGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_controller.setSidebarPane(id == 1 ? SidebarPane::compilations : SidebarPane::events);
    });

    // Must run after the build functions, because it recolours labels and buttons they create.
    applyInks();
    connect(&controller, &LibraryWindowController::changed, this, &LibrarySidebar::sync);
    // sync runs first so the open search strip is shown before the field inside it takes the
    // focus.
    connect(&controller, &LibraryWindowController::searchFocusRequested, this, [this] {
        sync();
        m_searchField->setFocus();
    });
    sync();
}

QWidget *LibrarySidebar::buildSearchRow()
{
    auto *stack = new QWidget(this);
    auto *stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(0);

    // The closed strip and the open strip each get their own magnifier, and both expand the
    // search.
    auto magnifier = [this](QWidget *parent) {
        auto *button = new QToolButton(parent);
        button->setAutoRaise(true);
        button->setIcon(Symbols::icon(u"magnifyingglass"));
        button->setIconSize(QSize(14, 14));
        button->setToolTip(QStringLiteral("Search events"));
        connect(button, &QToolButton::clicked, this, [this] { m_controller.expandSearch(); });
        return button;
    };
    m_searchClosed = new QWidget(stack);
    m_searchClosed->setObjectName(QStringLiteral("searchStrip"));
    m_searchClosed->setCursor(Qt::IBeamCursor);
    m_searchClosed->setToolTip(QStringLiteral("Search events"));
    // The strip owns its filter. The I-beam cursor and the tooltip make the whole closed strip
    // behave like a text field.
    m_searchClosed->installEventFilter(new SearchStripFilter(m_controller, m_searchClosed));
    auto *closed = new QHBoxLayout(m_searchClosed);
    closed->setContentsMargins(12, 7, 12, 7);
    closed->addWidget(magnifier(m_searchClosed));
    closed->addStretch();

    m_searchOpen = new QWidget(stack);
    m_searchOpen->setAutoFillBackground(true);
    auto *open = new QHBoxLayout(m_searchOpen);
    open->setContentsMargins(12, 7, 12, 7);
    open->setSpacing(6);
    open->addWidget(magnifier(m_searchOpen));
    m_searchField = new QLineEdit(m_searchOpen);
    m_searchField->setObjectName(QStringLiteral("eventSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Search events…"));
    m_searchField->setFrame(false);
    m_searchField->installEventFilter(new SearchFieldFilter(m_controller, m_searchField));
    // textEdited, unlike textChanged, skips programmatic setText. The text that sync writes back
    // therefore never re-enters the controller.
    connect(m_searchField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.setEventSearchText(text); });
    open->addWidget(m_searchField, 1);
    m_searchClear = new QToolButton(m_searchOpen);
    m_searchClear->setAutoRaise(true);
    m_searchClear->setIcon(Symbols::icon(u"xmark.circle.fill"));
    m_searchClear->setIconSize(QSize(12, 12));
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_controller.clearSearch(); });
    open->addWidget(m_searchClear);

    // Both strips are stacked in one column, and sync keeps exactly one of them visible.
    stackLayout->addWidget(m_searchClosed);
    stackLayout->addWidget(m_searchOpen);
    stackLayout->addWidget(divider(stack));
    return stack;
}

QWidget *LibrarySidebar::buildTabRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    // Each button's id is the tab's LibraryTab::Case value, which is how sync finds the button to
    // check.
    const struct {
        LibraryTab tab;
        const char *symbol;
    } tabs[] = {{LibraryTab::all, "tray.full"},
                {LibraryTab::saved, "bookmark"},
                {LibraryTab::sentry, "shield"},
                {LibraryTab::recent, "clock"},
                {LibraryTab::recentlyOpened, "clock.arrow.circlepath"},
                {LibraryTab::lastImported, "square.and.arrow.down"}};
    QWidget *category = nullptr;
    QHBoxLayout *group = nullptr;
    for (const auto &t : tabs) {
        // Three segmented groups share the one selection: All | Category | History.
        if (t.tab == LibraryTab::all || t.tab == LibraryTab::saved || t.tab == LibraryTab::recentlyOpened) {
            if (group)
                layout->addWidget(divider(row, true));
            auto *box = new QWidget(row);
            group = new QHBoxLayout(box);
            group->setContentsMargins(0, 0, 0, 0);
            group->setSpacing(0);
            layout->addWidget(box);
            // The Saved box is kept as the badge's anchor.
            if (t.tab == LibraryTab::saved)
                category = box;
        }
        auto *button = new QToolButton(row);
        button->setCheckable(true);
        button->setText(LibraryTab(t.tab).rawValue());
        button->setIcon(Symbols::icon(QString::fromLatin1(t.symbol)));
        button->setIconSize(QSize(14, 14));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setObjectName(QStringLiteral("tab-") + LibraryTab(t.tab).rawValue());
        // All six buttons share this one exclusive group, so exactly one tab is checked across all
        // three boxes.
        m_tabs->addButton(button, int(LibraryTab::Case(t.tab)));
        // group is never null here, because the first entry, All, creates it.
        group->addWidget(button);
    }
    layout->addStretch();
    connect(m_tabs, &QButtonGroup::idClicked, this,
            [this](int id) { m_controller.setSelectedTab(LibraryTab(LibraryTab::Case(id))); });

    // The unseen-Recent badge sits over the Category group's top-trailing corner.
    m_badge = plain(row);
    m_badge->setObjectName(QStringLiteral("unseenBadge"));
    QFont f = m_badge->font();
    f.setBold(true);
    // Shrinks the font 2.5 points but not below 6.5, for example 13 pt becomes 10.5 pt and 8 pt
    // becomes 6.5 pt.
    f.setPointSizeF(std::max(6.5, f.pointSizeF() - 2.5));
    m_badge->setFont(f);
    // Red, deep enough for its white count.
    m_badge->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 7px; padding: 1px 5px;")
            .arg(contrast::readable(QColor(255, 59, 48), Qt::white).name()));
    // The anchor is kept as a dynamic property and read back by placeBadge. If it were null, the
    // badge would simply stay where it is.
    m_badge->setProperty("anchor", QVariant::fromValue<QObject *>(category));
    return row;
}

QWidget *LibrarySidebar::buildBatchBar()
{
    m_batchBar = new QWidget(this);
    // AlternateBase is also the surface that applyInks measures the caption and the red Delete
    // title against.
    m_batchBar->setAutoFillBackground(true);
    m_batchBar->setBackgroundRole(QPalette::AlternateBase);
    auto *layout = new QHBoxLayout(m_batchBar);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(16);
    m_batchCaption = plain(m_batchBar);
    layout->addWidget(m_batchCaption);
    // The lambda captures layout by reference, which holds only because it is called within this
    // function.
    auto button = [&](const char *title, auto action) {
        auto *b = new QPushButton(QString::fromUtf8(title), m_batchBar);
        b->setFlat(true);
        connect(b, &QPushButton::clicked, this, action);
        layout->addWidget(b);
        return b;
    };
    button("Move to Folder…", [this] { m_controller.moveSelectedEvents(); });
    m_batchTag = button("Tag…", [this] { m_controller.setShowBatchTagPicker(true); });
    button("Remove from Library", [this] { m_controller.removeSelectedEvents(); });
    m_batchDelete = button("Delete from Disk", [this] { m_controller.confirmDeleteSelectedEvents(); });
    layout->addStretch();
    return m_batchBar;
}

QWidget *LibrarySidebar::buildBanner()
{
    m_banner = new QWidget(this);
    m_banner->setAutoFillBackground(true);
    m_banner->setBackgroundRole(QPalette::Window);
    auto *outer = new QVBoxLayout(m_banner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto *icon = plain(m_banner);
    // If the symbol cannot be drawn, the image is null and the icon label stays empty.
    const QImage drive = Symbols::tinted(u"externaldrive.badge.questionmark", 15, Symbols::Weight::regular,
                                         QColor(255, 149, 0), devicePixelRatioF());
    if (!drive.isNull())
        icon->setPixmap(QPixmap::fromImage(drive));
    row->addWidget(icon);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_bannerTitle = plain(m_banner);
    QFont semibold = m_bannerTitle->font();
    semibold.setWeight(QFont::DemiBold);
    m_bannerTitle->setFont(semibold);
    m_bannerDetail = plain(m_banner);
    lines->addWidget(m_bannerTitle);
    lines->addWidget(m_bannerDetail);
    row->addLayout(lines, 1);
    // This button is coloured once here by its style sheet, not again in applyInks.
    auto *grant = new QPushButton(QStringLiteral("Grant Access"), m_banner);
    // Orange, deep enough for its white title.
    grant->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 2px 8px; "
                                        "border-radius: 4px; }")
                             .arg(contrast::readable(QColor(255, 149, 0), Qt::white).name()));
    connect(grant, &QPushButton::clicked, this, [this] { m_controller.grantVolumeAccess(); });
    row->addWidget(grant);
    auto *close = new QToolButton(m_banner);
    close->setAutoRaise(true);
    close->setIcon(Symbols::icon(u"xmark"));
    close->setIconSize(QSize(10, 10));
    connect(close, &QToolButton::clicked, this, [this] { m_controller.dismissVolumePrompt(); });
    row->addWidget(close);
    outer->addLayout(row);
    outer->addWidget(divider(m_banner));
    return m_banner;
}

// The anchor's geometry is in the tab row's coordinates, which are also the badge's, because both
// are children of that row. Example: a corner at (200, 8) and a badge 20 wide give x = 200 − 10 +
// 4 = 194 and y = max(0, 2) = 2. raise() keeps the badge above the tab boxes it overlaps.
void LibrarySidebar::placeBadge()
{
    // Over the Category group's top-trailing corner, 4 right and 6 up.
    if (auto *anchor = qobject_cast<QWidget *>(m_badge->property("anchor").value<QObject *>())) {
        const QPoint corner = anchor->geometry().topRight();
        m_badge->move(corner.x() - m_badge->width() / 2 + 4, std::max(0, corner.y() - 6));
    }
    m_badge->raise();
}

// The Category box moves whenever the sidebar is resized, so the badge must follow it.
void LibrarySidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

// Layout geometry is only settled once the sidebar is shown, so the badge is placed again at that
// point.
void LibrarySidebar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeBadge();
}

void LibrarySidebar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change, such as switching between light and dark, invalidates the colours set
    // earlier.
    if (event->type() == QEvent::PaletteChange)
        applyInks();
}

void LibrarySidebar::applyInks()
{
    // The desktop's placeholder colour (Fusion's is black at half strength: 4:1 on white), taken
    // as far from the surface under each text as text must be.
    const QPalette &pal = palette();
    // Each widget's own palette is copied and only one role is replaced, so its other roles keep
    // their values. The surface colour is taken from the sidebar's palette.
    auto ink = [&](QWidget *widget, QPalette::ColorRole role, const QColor &colour,
                   QPalette::ColorRole surface) {
        QPalette own = widget->palette();
        own.setColor(role, contrast::readable(colour, pal.color(surface)));
        widget->setPalette(own);
    };
    const QColor secondary = pal.color(QPalette::PlaceholderText);
    ink(m_momentProgress, QPalette::WindowText, secondary, QPalette::Window);
    ink(m_bannerDetail, QPalette::WindowText, secondary, QPalette::Window);
    ink(m_batchCaption, QPalette::WindowText, secondary, QPalette::AlternateBase);
    // The placeholder sits on the line edit's Base surface, not on Window.
    ink(m_searchField, QPalette::PlaceholderText, secondary, QPalette::Base);
    ink(m_batchDelete, QPalette::ButtonText, QColor(255, 59, 48), QPalette::AlternateBase);
}

// The pane is re-parented into the page built in the constructor. A second call would stack
// another pane below the first.
void LibrarySidebar::setHighlightsPane(QWidget *pane)
{
    pane->setParent(m_highlights);
    m_highlights->layout()->addWidget(pane);
}

void LibrarySidebar::sync()
{
    // Uses the same 1 = compilations mapping as the idClicked handler.
    const int pane = m_controller.sidebarPane() == SidebarPane::compilations ? 1 : 0;
    m_panes->setCurrentIndex(pane);
    // Checks the button only when it is unchecked, which avoids needless toggles. setChecked does
    // not emit idClicked.
    if (QAbstractButton *button = m_paneGroup->button(pane); !button->isChecked())
        button->setChecked(true);

    const bool expanded = m_controller.isSearchExpanded();
    m_searchClosed->setVisible(!expanded);
    m_searchOpen->setVisible(expanded);
    // The text is compared first because QLineEdit::setText moves the cursor to the end and clears
    // the undo history. Rewriting the same text on each sync would disturb the user mid-typing.
    if (m_searchField->text() != m_controller.eventSearchText())
        m_searchField->setText(m_controller.eventSearchText());
    m_searchClear->setVisible(!m_controller.eventSearchText().isEmpty());

    const LibraryTab tab = m_controller.selectedTab();
    // The lookup is null-checked in case the selected tab has no button.
    if (QAbstractButton *button = m_tabs->button(int(LibraryTab::Case(tab))); button && !button->isChecked())
        button->setChecked(true);

    const int unseen = m_controller.unseenRecentCount();
    // The badge is hidden at zero and while Recent itself is the selected tab, but its text and
    // position are updated anyway. adjustSize must come before placeBadge, because the placement
    // uses the new width.
    const bool showBadge = unseen >= 1 && tab != LibraryTab::recent;
    m_badge->setText(QString::number(unseen));
    m_badge->adjustSize();
    placeBadge();
    m_badge->setVisible(showBadge);

    const int selected = int(m_controller.selectedEvents().size());
    // The batch bar appears only when two or more events are selected, which is why its caption
    // has no singular form.
    m_batchBar->setVisible(selected >= 2);
    m_batchCaption->setText(librarytexts::batchBarCaption(selected));

    const QString progress = m_controller.momentProgressText();
    if (m_momentProgress->text() != progress)
        m_momentProgress->setText(progress);
    // The label is hidden exactly when the controller reports no progress text.
    m_momentProgress->setVisible(!progress.isEmpty());

    const auto prompt = m_controller.model().pendingAccessVolumePrompt();
    m_banner->setVisible(prompt.has_value());
    // The labels are updated only while a prompt is pending, and the hidden banner keeps its last
    // text.
    if (prompt) {
        m_bannerTitle->setText(librarytexts::bannerTitle(prompt->name));
        m_bannerDetail->setText(librarytexts::bannerDetail(prompt->offlineCount));
    }
}

// Dereferences the group's button, so index must be 0 or 1.
QAbstractButton &LibrarySidebar::paneButton(int index) const
{
    return *m_paneGroup->button(index);
}
