/*
 * Builds the viewer's control row and keeps it in step with the owner's state. The constructor
 * lays out the time labels, the transport and tool buttons, a cut-tools group, the In/Out group,
 * Export and a speed menu. It records each button against its Command so that setModel and
 * button() can find it. setModel copies a ControlBarModel onto those widgets on every tick. refit
 * picks the spacing and icon-only form that suits the present width by applying forms to the live
 * layouts and measuring them, and it caches the tightest width for minimumSizeHint. Presses leave
 * the bar only through onCommand and onRate.
 */
#include "ui/viewer/ViewerControlBar.h"

#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "ui/common/PlatformKeys.h"
#include "ui/common/TintedIcons.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <tuple>

namespace
{

// The window is dark: symbols are drawn in the label colour unless a state tints them.
const QColor kPrimary(235, 235, 245);

// Every button of the bar, on and off, under the pointer and pressed, keeps its pale glyph on a
// dark fill: the style's own hover, pressed and checked looks are light panels on which the glyph
// nearly vanishes. Switched on, a lighter fill under the glyph.
const QString kButtonStyle =
    QStringLiteral("QToolButton { border: none; border-radius: 5px; padding: 3px; background: transparent; }"
                   " QToolButton:hover { background: rgba(255,255,255,0.08); }"
                   " QToolButton:pressed, QToolButton:checked { background: rgba(255,255,255,0.22); }");

// Every glyph is 18 points, drawn at twice the pixel density. prepareIcons passes these same
// values to the cache, so a change here must be made there too.
constexpr double kIconSize = 18;
constexpr double kIconScale = 2.0;

// Without a colour the glyph takes the label colour. Callers pass a system colour only for a state
// that tints it.
QIcon barIcon(const QString &symbol, const QColor &colour = kPrimary)
{
    return tintedicons::icon(symbol, colour, kIconSize, kIconScale);
}

// Every symbol the bar shows in the label colour (some also in the colour of a state: below).
const char *const kBarSymbols[] = {
    "play.fill",
    "pause.fill",
    "gobackward.10",
    "goforward.10",
    "scissors",
    "rectangle.dashed.badge.record",
    "camera.filters",
    "video.badge.plus",
    "trash.slash",
    "gauge.with.needle.fill",
    "music.note",
    "chevron.left.to.line",
    "chevron.right.to.line",
    "minus.square",
    "plus.square",
    "xmark.circle",
    "square.and.arrow.up",
    "speedometer",
};

} // namespace

// Fills the cache in two passes: each bar symbol in the label colour, then the few symbols that a
// state recolours. A symbol added to the bar belongs in kBarSymbols, and a new tint belongs in
// tintedStates.
void ViewerControlBar::prepareIcons()
{
    for (const char *symbol : kBarSymbols)
        Symbols::cachedTinted(QString::fromLatin1(symbol), kIconSize, Symbols::Weight::regular, kPrimary,
                              kIconScale);
    // These pairs match the tints chosen in the constructor and in setModel: red scissors for
    // Ripple, teal for an applied LUT, and yellow chevrons for marked In and Out points.
    const std::pair<const char *, QColor> tintedStates[] = {
        {"scissors", systemcolors::red()},                 // ripple delete
        {"camera.filters", systemcolors::teal()},          // a LUT applied
        {"chevron.left.to.line", systemcolors::yellow()},  // In marked
        {"chevron.right.to.line", systemcolors::yellow()}, // Out marked
    };
    for (const auto &[symbol, colour] : tintedStates)
        Symbols::cachedTinted(QString::fromLatin1(symbol), kIconSize, Symbols::Weight::regular, colour,
                              kIconScale);
}

// A fixed-width face keeps a time text the same width while its digits change. setModel therefore
// refits only when the text's length changes.
QFont ViewerControlBar::timeFont()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    mono.setWeight(QFont::Medium);
    return mono;
}

// Widgets join the row in screen order: time, slash, duration, then the transport and tool
// buttons, the cut group and a stretch. After the stretch come In/Out/Clear/Ripple, Export and the
// speed menu, so that everything after the stretch sits at the right edge.
ViewerControlBar::ViewerControlBar(QWidget *parent) : QWidget(parent)
{
    // m_row and m_cut are kept so that apply can change their spacing later. A spacing of 16 holds
    // only until the first refit applies a form.
    auto *row = m_row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    const QFont mono = timeFont();
    m_time = new QLabel(this);
    m_time->setFont(mono);
    m_time->setStyleSheet(QStringLiteral("color: rgba(235,235,245,0.6)"));
    auto *slash = new QLabel(QStringLiteral("/"), this);
    slash->setStyleSheet(QStringLiteral("color: rgba(235,235,245,0.3)"));
    m_duration = new QLabel(this);
    m_duration->setFont(mono);
    // Dimmer than the time, yet readable on the window's #1e1e1e (5:1).
    m_duration->setStyleSheet(QStringLiteral("color: rgba(235,235,245,0.55)"));
    row->addWidget(m_time);
    row->addWidget(slash);
    row->addWidget(m_duration);
    row->addWidget(divider());

    // Creates the button through addButton, which registers it under its Command, and places it in
    // the main row. The cut group's buttons go through addButton directly into m_cut instead.
    auto add = [&](Command c, const char *symbol, const QString &help, bool checkable = false) {
        row->addWidget(addButton(c, QString::fromLatin1(symbol), help, checkable));
    };
    add(Command::playPause, "play.fill", QStringLiteral("Play / Pause (Space)"));
    add(Command::jumpBack, "gobackward.10", QStringLiteral("Jump back 10 seconds"));
    add(Command::jumpForward, "goforward.10", QStringLiteral("Jump forward 10 seconds"));
    add(Command::trim, "scissors", QStringLiteral("Trim mode"), true);
    // Plates, LUT and Trash start with no help text: setModel gives them the model's text on every
    // call.
    add(Command::plates, "rectangle.dashed.badge.record", QString(), true);
    add(Command::lut, "camera.filters", QString());
    add(Command::anglePicker, "video.badge.plus",
        QStringLiteral("Angle picker \u2014 add a replay or alternate angle to the sequence"));
    add(Command::trash, "trash.slash", QString());
    add(Command::hud, "gauge.with.needle.fill",
        QStringLiteral("HUD \u2014 speedometer, gear, steering, accelerator, brake"), true);
    // The audio mix panel opens from here too: an event without audio has no lane to open it from.
    add(Command::audio, "music.note", QStringLiteral("Music, voice-overs and sound effects"), true);
    // button() finds only commands already passed to addButton, so these lines must come after the
    // add that creates the Audio button.
    button(Command::audio)->setText(QStringLiteral("Audio"));
    button(Command::audio)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Its text in the label colour, on the same pressed look as the other switches.
    button(Command::audio)->setStyleSheet(kButtonStyle + QStringLiteral(" QToolButton { color: #ebebf5; }"));

    // A separate widget holds the cut group with its two dividers, so that setModel can show or
    // hide the whole group with a single setVisible.
    m_cutTools = new QWidget(this);
    auto *cut = m_cut = new QHBoxLayout(m_cutTools);
    cut->setContentsMargins(0, 0, 0, 0);
    cut->setSpacing(16);
    cut->addWidget(divider());
    cut->addWidget(addButton(Command::previousCut, QStringLiteral("chevron.left.to.line"),
                             QStringLiteral("Previous cut point")));
    cut->addWidget(addButton(Command::nextCut, QStringLiteral("chevron.right.to.line"),
                             QStringLiteral("Next cut point")));
    cut->addWidget(divider());
    cut->addWidget(addButton(Command::nudgeBack, QStringLiteral("minus.square"),
                             QStringLiteral("Nudge cut point back 1 frame")));
    cut->addWidget(addButton(Command::nudgeForward, QStringLiteral("plus.square"),
                             QStringLiteral("Nudge cut point forward 1 frame")));
    row->addWidget(m_cutTools);
    row->addStretch(1);

    // Set In and Set Out reuse the chevrons of the cut jumps. Lookups go by Command, not by
    // symbol, so the shared glyphs do not clash.
    add(Command::setIn, "chevron.left.to.line", QStringLiteral("Set In Point (I)"));
    add(Command::setOut, "chevron.right.to.line", QStringLiteral("Set Out Point (O)"));
    add(Command::clear, "xmark.circle", QStringLiteral("Clear In/Out markers"));
    add(Command::ripple, "scissors",
        platformkeys::fromMacGlyphs(QStringLiteral(
            "Ripple Delete \u2014 remove the range between In/Out marks and close the gap (\u2318X)")));
    // Ripple is always red: its icon is replaced right after creation, and setModel never tints it
    // again.
    button(Command::ripple)->setIcon(barIcon(QStringLiteral("scissors"), systemcolors::red()));
    row->addWidget(divider());
    add(Command::exportEvent, "square.and.arrow.up", QStringLiteral("Export edited timeline to video"));
    button(Command::exportEvent)->setText(QStringLiteral("Export"));
    button(Command::exportEvent)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button(Command::exportEvent)
        ->setStyleSheet(kButtonStyle + QStringLiteral(" QToolButton { color: #ebebf5; }"));
    row->addWidget(divider());

    // The speed button is not registered in m_buttons, so button() never returns it and its
    // choices go out through onRate rather than onCommand. InstantPopup opens the menu as soon as
    // it is pressed.
    m_speed = new QToolButton(this);
    m_speed->setIcon(barIcon(QStringLiteral("speedometer")));
    m_speed->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_speed->setPopupMode(QToolButton::InstantPopup);
    m_speed->setToolTip(QStringLiteral("Playback speed"));
    m_speed->setFocusPolicy(Qt::NoFocus);
    m_speed->setStyleSheet(kButtonStyle +
                           QStringLiteral(" QToolButton { color: #ebebf5; padding-right: 12px; }"));
    auto *menu = new QMenu(m_speed);
    // The rate is copied into a local variable so that each action's lambda holds its own value.
    // Because the bar is the receiver, the connections end when the bar is destroyed.
    for (const SpeedMenuItem &item : kSpeedMenuItems) {
        const float rate = item.rate;
        menu->addAction(QString::fromLatin1(item.title), this, [this, rate] {
            if (onRate)
                onRate(rate);
        });
    }
    m_speed->setMenu(menu);
    row->addWidget(m_speed);
    // The first fit, run before any resize, sets m_tightestWidth so that minimumSizeHint is
    // meaningful from the start.
    refit();
}

// Measures a form by applying it to the real layouts and reading the row's minimum width. It
// leaves the bar in that form, so whoever measures must apply the chosen form afterwards.
int ViewerControlBar::widthIn(const ControlBarFit &fit)
{
    apply(fit);
    return m_row->minimumSize().width();
}

void ViewerControlBar::apply(const ControlBarFit &fit)
{
    m_row->setSpacing(fit.spacing);
    m_cut->setSpacing(fit.spacing);
    m_cutTools->updateGeometry(); // the row asks the group afresh
    const Qt::ToolButtonStyle style = fit.iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    // Only Audio and Export carry a text that can be dropped. The speed button keeps its label in
    // every form. The style is set only when it differs, so that an unchanged form leaves the
    // buttons untouched.
    for (const Command c : {Command::audio, Command::exportEvent})
        if (button(c)->toolButtonStyle() != style)
            button(c)->setToolButtonStyle(style);
}

// Applying forms to try them changes the layouts, and a nested call made meanwhile returns at once
// because of m_fitting.
void ViewerControlBar::refit()
{
    if (m_fitting)
        return;
    m_fitting = true;
    // The tightest form is measured first, because that width feeds minimumSizeHint. fitControlBar
    // then chooses a form for width(), measuring each candidate through widthIn.
    const int tightest = widthIn(kTightestControlBar);
    const ControlBarFit chosen =
        fitControlBar(width(), [this](const ControlBarFit &fit) { return widthIn(fit); });
    apply(chosen);
    m_fit = chosen;
    // After trying candidates, the layout still holds the geometry of the last form it measured.
    // Activating it now lays the buttons out in the chosen form.
    m_row->activate();
    m_fitting = false;
    // The parent is asked to re-read the size hint only when the tightest width has really
    // changed, not on every fit.
    if (tightest != m_tightestWidth) {
        m_tightestWidth = tightest;
        updateGeometry();
    }
}

// The width is the cached tightest width. The height is read from the row as it is now.
QSize ViewerControlBar::minimumSizeHint() const
{
    return QSize(m_tightestWidth, m_row->minimumSize().height());
}

void ViewerControlBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refit();
}

void ViewerControlBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new font or style sheet changes every place's width.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}

// Each divider is a 20-high vertical line owned by the bar, so it does not stretch to the full
// height of the row.
QFrame *ViewerControlBar::divider()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(20);
    return line;
}

// The command is captured by value for the click handler. A press made before the owner sets
// onCommand is dropped. Every button shares kButtonStyle unless a caller overrides it afterwards.
QToolButton *ViewerControlBar::addButton(Command command, const QString &symbol, const QString &help,
                                         bool checkable)
{
    auto *b = new QToolButton(this);
    b->setIcon(barIcon(symbol));
    b->setToolTip(help);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setStyleSheet(kButtonStyle);
    b->setFocusPolicy(Qt::NoFocus); // keys stay with the viewer
    connect(b, &QToolButton::clicked, this, [this, command] {
        if (onCommand)
            onCommand(command);
    });
    m_buttons.emplace_back(command, b);
    return b;
}

// A linear search returns the first match, or null. The constructor adds every Command exactly
// once, so after construction each lookup finds its button.
QToolButton *ViewerControlBar::button(Command command) const
{
    for (const auto &[c, b] : m_buttons)
        if (c == command)
            return b;
    return nullptr;
}

QString ViewerControlBar::timeText() const
{
    return m_time->text();
}

void ViewerControlBar::setModel(const ControlBarModel &m, const QString &timeText,
                                const QString &durationText, bool trimOn, bool platesOn, bool hudOn)
{
    // Called on every playback tick: every setter below leaves an unchanged value alone, and the
    // icons come ready-made from the cache. The bar is fitted again only when a place comes or
    // goes or a text changes its length.
    auto shape = [this] {
        // The shape is everything that can change the row's needed width: whether the cut group,
        // Clear and Ripple are visible, the speed text, and the lengths of the two time texts.
        // isVisibleTo(this) ignores whether the bar itself is shown. For example, going from
        // "0:09" to "0:10" keeps the same length and causes no refit, while "9:59" to "10:00"
        // grows from 4 to 5 characters and triggers one.
        return std::make_tuple(m_cutTools->isVisibleTo(this), button(Command::clear)->isVisibleTo(this),
                               button(Command::ripple)->isVisibleTo(this), m_speed->text(),
                               m_time->text().size(), m_duration->text().size());
    };
    const auto before = shape();
    m_time->setText(timeText);
    m_duration->setText(durationText);
    tintedicons::setIcon(button(Command::playPause), barIcon(m.playSymbol));
    button(Command::trim)->setChecked(trimOn);
    button(Command::plates)->setEnabled(m.platesEnabled);
    // A disabled Plates button is never shown as checked, even when platesOn is true.
    button(Command::plates)->setChecked(platesOn && m.platesEnabled);
    button(Command::plates)->setToolTip(m.plateHelp);
    button(Command::lut)->setEnabled(m.lutEnabled);
    button(Command::lut)->setToolTip(m.lutHelp);
    // The LUT glyph switches between teal and the label colour on each call. Both versions are
    // already in the cache from prepareIcons.
    tintedicons::setIcon(button(Command::lut), barIcon(QStringLiteral("camera.filters"),
                                                       m.lutTinted ? systemcolors::teal() : kPrimary));
    button(Command::anglePicker)->setEnabled(m.anglePickerEnabled);
    button(Command::trash)->setEnabled(m.trashEnabled);
    button(Command::trash)->setToolTip(m.trashHelp);
    button(Command::hud)->setEnabled(m.hudEnabled);
    button(Command::hud)->setChecked(hudOn);
    m_cutTools->setVisible(m.cutToolsShown);
    button(Command::previousCut)->setEnabled(m.cutJumpsEnabled);
    button(Command::nextCut)->setEnabled(m.cutJumpsEnabled);
    button(Command::nudgeBack)->setEnabled(m.nudgesEnabled);
    button(Command::nudgeForward)->setEnabled(m.nudgesEnabled);
    tintedicons::setIcon(button(Command::setIn), barIcon(QStringLiteral("chevron.left.to.line"),
                                                         m.inMarked ? systemcolors::yellow() : kPrimary));
    tintedicons::setIcon(button(Command::setOut), barIcon(QStringLiteral("chevron.right.to.line"),
                                                          m.outMarked ? systemcolors::yellow() : kPrimary));
    button(Command::clear)->setVisible(m.clearShown);
    button(Command::ripple)->setVisible(m.rippleShown);
    m_speed->setText(m.speedLabel);
    // Comparing after every setter has run means a whole tick refits at most once.
    if (shape() != before)
        refit();
}
