/*
 * Builds the export options sheet once in build(), then keeps every control in step with the held
 * ExportDialogState through refresh(). Each control's handler writes the user's change into
 * m_state and calls refresh(). refresh() rewrites the checked, enabled, visible and text values
 * from the state under QSignalBlocker, so those writes do not loop back into the handlers.
 * Switches and rows that come and go are registered by their titles in m_switches and m_rows as
 * they are built, and refresh() finds them by the same strings, so a title must match in both
 * places. The camera chooser is a child dialog opened on demand and tracked while open; fitInto
 * sizes the scrolling options area to the room it is given.
 */
#include "ui/export/ExportDialogView.h"

#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "ui/export/ExportCameraChooser.h"
#include "ui/export/ExportSheetText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

namespace
{
using exportsheettext::label;
using exportsheettext::secondaryText;
using exportsheettext::setColour;
using exportsheettext::styled;
using exportsheettext::TextStyle;

// Returns a new sunken horizontal rule; the layout it is added to takes it over.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The five map refresh intervals, which their buttons show in seconds. A button's id in m_refresh
// is its index here, so the id clicked maps straight back to the value.
const double kRefreshChoices[] = {0.1, 0.2, 0.3, 0.4, 0.5};
} // namespace

ExportDialogView::ExportDialogView(ExportDialogState state, UserDefaults &defaults,
                                   ExportRangeTimelineView::Thumbnails thumbnails, QWidget *parent)
    : QDialog(parent), m_state(std::move(state)), m_defaults(defaults), m_thumbnails(std::move(thumbnails))
{
    setWindowTitle(QStringLiteral("Export Video"));
    // build() must run before refresh(): refresh() looks every control up with at(), which throws
    // for a title not yet registered.
    build();
    refresh();
}

// Adds a row of column holding a check box and a caption subtitle, and registers both the box and
// the row under title, so refresh() and switchNamed find them by that exact string. A second
// switch with the same title replaces the first in both maps. The subtitle label is always made
// but shown only for non-empty text, and is handed out through subtitleLabel when that is
// non-null. The returned box has no handler yet; the caller binds it.
QCheckBox *ExportDialogView::addSwitch(QWidget *column, const QString &symbol, const QString &title,
                                       const QString &subtitle, int indent, bool medium,
                                       QLabel **subtitleLabel)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->setSpacing(6);
    auto *toggle = new QCheckBox(title);
    // An empty symbol, or one that Symbols cannot resolve to an icon, leaves the box without an
    // icon.
    if (!symbol.isEmpty()) {
        const QIcon icon = Symbols::icon(symbol);
        if (!icon.isNull())
            toggle->setIcon(icon);
    }
    if (medium) {
        QFont f = toggle->font();
        f.setWeight(QFont::Medium);
        toggle->setFont(f);
    }
    layout->addWidget(toggle);
    QLabel *sub = label(subtitle, TextStyle::caption, secondaryText());
    layout->addWidget(sub);
    sub->setVisible(!subtitle.isEmpty());
    if (subtitleLabel)
        *subtitleLabel = sub;
    layout->addStretch(1);
    column->layout()->addWidget(row);
    m_switches[title] = toggle;
    m_rows[title] = row;
    return toggle;
}

// Adds an info-glyph caption row, indented to sit under a switch, and registers it in m_rows under
// its own text. refresh() shows it by comparing that text with the state's hint string, so both
// must match character for character.
QWidget *ExportDialogView::addHint(QWidget *column, const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel;
    // The glyph is drawn at the dialog's device pixel ratio; a null image leaves the icon label
    // empty.
    const QImage glyph =
        Symbols::tinted(u"info.circle", 11, Symbols::Weight::regular, secondaryText(), devicePixelRatioF());
    if (!glyph.isNull())
        icon->setPixmap(QPixmap::fromImage(glyph));
    layout->addWidget(icon);
    layout->addWidget(label(text, TextStyle::caption2, secondaryText()));
    layout->addStretch(1);
    column->layout()->addWidget(row);
    m_rows[text] = row;
    return row;
}

void ExportDialogView::build()
{
    // The width stays between 580 and 800; the height is only a start, because fitInto later sizes
    // the sheet to the window it covers.
    setMinimumWidth(580);
    setMaximumWidth(800);
    resize(640, sizeHint().height());
    auto *sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(24, 24, 24, 24);
    sheet->setSpacing(16);

    auto *title = label(QStringLiteral("Export Video"), TextStyle::title2);
    title->setAlignment(Qt::AlignHCenter);
    sheet->addWidget(title);

    // Header: In and Out on the left, the range length on the right.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 0);
    auto *points = new QVBoxLayout;
    points->setSpacing(2);
    m_inLabel = label(QString(), TextStyle::caption);
    m_outLabel = label(QString(), TextStyle::caption);
    points->addWidget(m_inLabel);
    points->addWidget(m_outLabel);
    header->addLayout(points);
    header->addStretch(1);
    m_durationLabel = label(QString(), TextStyle::caption, secondaryText());
    header->addWidget(m_durationLabel);
    sheet->addLayout(header);

    m_timeline = new ExportRangeTimelineView(m_state, m_thumbnails);
    // rangeChanged from the strip reruns refresh(), which rewrites the in, out and duration labels
    // and the Reset Range button's enabled state.
    connect(m_timeline, &ExportRangeTimelineView::rangeChanged, this, &ExportDialogView::refresh);
    sheet->addWidget(m_timeline);
    sheet->addWidget(divider());

    auto *column = new QWidget;
    auto *options = new QVBoxLayout(column);
    options->setContentsMargins(8, 0, 8, 0);
    options->setSpacing(12);
    buildCameraRows(column);
    options->addWidget(divider());
    options->addWidget(label(QStringLiteral("Overlay Burn-in"), TextStyle::headline));

    QCheckBox *all = addSwitch(column, QStringLiteral("gauge.with.dots.needle.bottom.50percent"),
                               QStringLiteral("All Telemetry"), QString(), 0, true);
    // All Telemetry goes through setAllTelemetry rather than one field; refresh() then shows the
    // four indented switches as the state has them.
    connect(all, &QCheckBox::toggled, this, [this](bool on) {
        m_state.setAllTelemetry(on);
        refresh();
    });
    // Each entry ties a bool member of ExportDialogState to a switch by member pointer, so one
    // handler body serves all four.
    struct Four {
        bool ExportDialogState::*field;
        const char *symbol, *title, *subtitle;
    };
    const Four four[] = {
        {&ExportDialogState::burnTelemetryBar, "speedometer", "Telemetry Bar",
         "(speed, steering, brake, gear, autopilot)"},
        {&ExportDialogState::burnGMeter, "circle.dotted", "G-Meter", "(lateral & longitudinal G-force)"},
        {&ExportDialogState::burnZBounce, "arrow.up.arrow.down", "Z-Bounce", "(vertical acceleration)"},
        {&ExportDialogState::burnEnergyBar, "bolt.fill", "Energy Bar", "(acceleration / regen indicator)"},
    };
    // Toggling the box writes its bool field in m_state through the member pointer and reruns
    // refresh().
    auto bind = [this](QCheckBox *box, bool ExportDialogState::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            m_state.*field = on;
            refresh();
        });
    };
    for (const Four &f : four)
        bind(addSwitch(column, QString::fromLatin1(f.symbol), QString::fromLatin1(f.title),
                       QString::fromLatin1(f.subtitle), 20),
             f.field);

    // Speed unit (radio group), under the telemetry bar.
    {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(20, 0, 0, 0);
        layout->addWidget(label(QStringLiteral("Speed unit:"), TextStyle::body));
        // Each radio's id is its unit's case cast to int. idClicked casts the id back to a
        // SpeedUnit, and refresh() casts the stored unit forward to find the button to check, so
        // the two conversions must stay in step.
        m_speedUnits = new QButtonGroup(this);
        const std::pair<SpeedUnit, const char *> units[] = {
            {SpeedUnit::auto_, "System locale (auto)"}, {SpeedUnit::kmh, "km/h"}, {SpeedUnit::mph, "mph"}};
        for (const auto &[unit, text] : units) {
            auto *radio = new QRadioButton(QString::fromUtf8(text));
            m_speedUnits->addButton(radio, int(SpeedUnit::Case(unit)));
            layout->addWidget(radio);
        }
        layout->addStretch(1);
        connect(m_speedUnits, &QButtonGroup::idClicked, this, [this](int id) {
            m_state.exportSpeedUnit = SpeedUnit(SpeedUnit::Case(id));
            refresh();
        });
        options->addWidget(row);
        // Registered under its label text so that refresh() can hide the row while the telemetry
        // bar is off.
        m_rows[QStringLiteral("Speed unit:")] = row;
    }

    bind(addSwitch(column, QStringLiteral("map"), QStringLiteral("Map overlay"),
                   QStringLiteral("(route + position, upper-right corner)"), 0),
         &ExportDialogState::burnMap);
    {
        // Fade edges has no symbol and a smaller caption font; refresh() hides its row while the
        // map overlay is off.
        QCheckBox *fade = addSwitch(column, QString(), QStringLiteral("Fade edges"), QString(), 20);
        fade->setFont(styled(fade->font(), TextStyle::caption));
        bind(fade, &ExportDialogState::mapFadeEdges);
    }
    // Refresh: a segmented choice of the map interval with its hint.
    {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(20, 0, 0, 0);
        layout->addWidget(label(QStringLiteral("Refresh:"), TextStyle::caption));
        auto *segments = new QWidget;
        segments->setMaximumWidth(280);
        auto *segLayout = new QHBoxLayout(segments);
        segLayout->setContentsMargins(0, 0, 0, 0);
        segLayout->setSpacing(0);
        m_refresh = new QButtonGroup(this);
        m_refresh->setExclusive(false); // a stored value off the five choices selects none
        for (int i = 0; i < 5; ++i) {
            // Formatting with 'g' at one significant digit turns 0.1 into "0.1", so the button
            // reads "0.1s".
            auto *button = new QPushButton(QString::number(kRefreshChoices[i], 'g', 1) + QLatin1Char('s'));
            button->setCheckable(true);
            button->setAutoDefault(false);
            m_refresh->addButton(button, i);
            segLayout->addWidget(button);
        }
        // In a non-exclusive group, clicking the checked button unchecks it; refresh() afterwards
        // rechecks exactly the button whose value matches the stored interval.
        connect(m_refresh, &QButtonGroup::idClicked, this, [this](int id) {
            m_state.mapRefreshInterval = kRefreshChoices[id];
            refresh();
        });
        layout->addWidget(segments);
        m_refreshHint = label(QString(), TextStyle::caption2, secondaryText());
        layout->addWidget(m_refreshHint);
        layout->addStretch(1);
        options->addWidget(row);
        m_rows[QStringLiteral("Refresh:")] = row;
    }

    bind(addSwitch(column, QStringLiteral("clock"), QStringLiteral("Timestamp overlay"),
                   QStringLiteral("(date & time, upper-left corner)"), 0),
         &ExportDialogState::burnTimestamp);
    {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(20, 0, 0, 0);
        layout->addWidget(label(QStringLiteral("Format:"), TextStyle::body));
        m_formats = new QButtonGroup(this);
        const std::pair<TimestampFormat, const char *> formats[] = {
            {TimestampFormat::system, "System locale (auto)"},
            {TimestampFormat::us, "US (MM/dd/yyyy 1:30:00 PM)"},
            {TimestampFormat::eu, "EU (dd/MM/yyyy 13:30:00)"},
            {TimestampFormat::iso, "ISO (yyyy-MM-dd 13:30:00)"}};
        auto *choices = new QVBoxLayout;
        choices->setSpacing(2);
        for (const auto &[format, text] : formats) {
            auto *radio = new QRadioButton(QString::fromUtf8(text));
            // Format ids use the same case-to-int scheme as the speed units, read back in
            // idClicked and in refresh().
            m_formats->addButton(radio, int(TimestampFormat::Case(format)));
            choices->addWidget(radio);
        }
        layout->addLayout(choices);
        layout->addStretch(1);
        connect(m_formats, &QButtonGroup::idClicked, this, [this](int id) {
            m_state.timestampFormat = TimestampFormat(TimestampFormat::Case(id));
            refresh();
        });
        options->addWidget(row);
        m_rows[QStringLiteral("Format:")] = row;
    }

    bind(addSwitch(column, QStringLiteral("gauge.with.needle.fill"), QStringLiteral("HUD"),
                   QStringLiteral("(speedometer, gear, autopilot, steering, accel, brake)"), 0),
         &ExportDialogState::burnHUD);
    options->addWidget(divider());

    // The one-space subtitle makes addSwitch show its label and hand it back as m_plateCount;
    // refresh() sets its text and hides it when the state holds no plate tracks.
    bind(addSwitch(column, QStringLiteral("eye.slash"), QStringLiteral("Blur license plates"),
                   QStringLiteral(" "), 0, false, &m_plateCount),
         &ExportDialogState::blurLicensePlates);
    setColour(m_plateCount, systemcolors::blue());
    // refresh() shows at most one of these two blur hints: the one whose text equals blurHint().
    addHint(column, QStringLiteral("Mark plates in the viewer first using the plate marker tool"));
    addHint(column, QStringLiteral("No marked plates fall within the selected in/out range"));
    options->addWidget(divider());

    bind(addSwitch(column, QStringLiteral("seal"), QStringLiteral("\"Vantorel Pro\" badge"),
                   QStringLiteral("(small corner watermark)"), 0),
         &ExportDialogState::burnPromoBadge);
    options->addWidget(divider());

    // As with the plates, m_lutText comes from the one-space subtitle; refresh() fills it and
    // hides it when no LUT is active.
    bind(addSwitch(column, QStringLiteral("camera.filters"), QStringLiteral("Bake LUT into export"),
                   QStringLiteral(" "), 0, false, &m_lutText),
         &ExportDialogState::bakeLUT);
    setColour(m_lutText, systemcolors::orange());
    // refresh() shows at most one of these two, the one equal to lutHint().
    addHint(column, QStringLiteral("Load a LUT in the viewer first using the color grade button"));
    addHint(column, QStringLiteral("LUT is currently bypassed in the viewer"));
    options->addWidget(divider());

    bind(addSwitch(column, QStringLiteral("music.note"), QStringLiteral("Include music and voice-overs"),
                   QStringLiteral("(music, voice-overs and sound effects as the viewer plays them)"), 0),
         &ExportDialogState::includeAudio);
    // Shown whenever audioHint() is non-empty, whatever its text.
    addHint(column, QStringLiteral("Add music, a voice-over or a sound effect in the audio panel first"));

    // The options scroll when the screen is too short for them (fitInto); the strip above and the
    // buttons below stay in view.
    m_column = column;
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("exportOptions"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(column);
    // Until fitInto runs, the scroll area is as tall as all the options, so nothing scrolls.
    m_scroll->setMinimumHeight(column->sizeHint().height());
    // The desktop style draws the thumb paler than its track, so the track below it reads as the
    // thumb and the bar seems to run backwards: the thumb is drawn in the text colour over a
    // clear track, where the shown options are.
    const QColor text = palette().color(QPalette::WindowText);
    // The thumb is the palette's window text colour at alpha 115 of 255, read once here when the
    // sheet is built.
    const QString thumb =
        QStringLiteral("rgba(%1, %2, %3, 115)").arg(text.red()).arg(text.green()).arg(text.blue());
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 12px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px;"
                       " margin: 2px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(thumb));
    sheet->addWidget(m_scroll, 1);
    sheet->addWidget(divider());

    auto *footer = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    // Cancel and Reset Range are not auto-default, which leaves Export... as the one default
    // button that Return presses.
    m_cancel->setAutoDefault(false);
    m_reset = new QPushButton(QStringLiteral("Reset Range"));
    m_reset->setAutoDefault(false);
    m_export = new QPushButton(QStringLiteral("Export..."));
    m_export->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    footer->addWidget(m_reset);
    footer->addWidget(m_export);
    sheet->addLayout(footer);

    connect(m_cancel, &QPushButton::clicked, this, &ExportDialogView::cancelRequested);
    connect(m_reset, &QPushButton::clicked, this, [this]() {
        m_state.resetRange();
        refresh();
    });
    // saveSettingsAndExport stores the settings in m_defaults and returns the record that is
    // emitted; the sheet stays open.
    connect(m_export, &QPushButton::clicked, this,
            [this]() { emit exportRequested(m_state.saveSettingsAndExport(m_defaults)); });
}

QComboBox *ExportDialogView::addPopupRow(QWidget *column, const QString &title, const QString &objectName,
                                         int indent, QHBoxLayout **layout)
{
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(indent, 0, 0, 0);
    rowLayout->setSpacing(6);
    QLabel *name = label(title, TextStyle::body);
    rowLayout->addWidget(name);
    auto *popup = new QComboBox;
    popup->setObjectName(objectName);
    name->setBuddy(popup);
    rowLayout->addWidget(popup);
    column->layout()->addWidget(row);
    m_rows[title] = row;
    *layout = rowLayout;
    return popup;
}

void ExportDialogView::buildCameraRows(QWidget *column)
{
    // "Cameras:" with the chosen cameras beside it.
    {
        QHBoxLayout *layout = nullptr;
        m_cameraModes =
            addPopupRow(column, QStringLiteral("Cameras:"), QStringLiteral("exportCameraMode"), 0, &layout);
        // items is read once and captured by value in the handler below, so a popup index always
        // maps into the list the popup was filled from.
        const auto items = m_state.cameraModeItems();
        for (const ExportDialogState::CameraModeItem &item : items)
            m_cameraModes->addItem(item.title);
        // Which modes the event offers is fixed while the sheet is open.
        if (auto *model = qobject_cast<QStandardItemModel *>(m_cameraModes->model()))
            for (int i = 0; i < int(items.size()); ++i)
                model->item(i)->setEnabled(items[size_t(i)].enabled);
        // Six cameras' names wrap rather than widen the sheet; empty, it holds the popup at its size.
        m_chosenCameras = label(QString(), TextStyle::caption, secondaryText());
        // Word wrap lets a long list of names wrap inside the row instead of widening the sheet.
        m_chosenCameras->setWordWrap(true);
        layout->addWidget(m_chosenCameras, 1);
        // "activated", not a change of index: choosing "Choose…" again opens the chooser again.
        connect(m_cameraModes, &QComboBox::activated, this, [this, items](int index) {
            // An index outside the captured list is ignored.
            if (index < 0 || index >= int(items.size()))
                return;
            // The chosen mode leaves m_state alone here: the chooser decides, and its finished
            // handler runs refresh().
            if (items[size_t(index)].mode == ExportCameraMode::chosen) {
                chooseCameras();
                return;
            }
            m_state.setCameraMode(items[size_t(index)].mode);
            refresh();
        });
    }
    // "Size:" and "Camera names", for a mosaic only.
    {
        QHBoxLayout *layout = nullptr;
        m_sizes =
            addPopupRow(column, QStringLiteral("Size:"), QStringLiteral("exportMosaicSize"), 20, &layout);
        for (const QSize &size : exportcameras::offeredSizes())
            m_sizes->addItem(ExportDialogState::sizeTitle(size), size);
        layout->addSpacing(16);
        auto *names = new QCheckBox(QStringLiteral("Camera names"));
        layout->addWidget(names);
        layout->addStretch(1);
        // Camera names is registered only in m_switches, not m_rows. It sits in the Size row,
        // which refresh() disables as a whole when mosaic options do not apply.
        m_switches[names->text()] = names;
        connect(m_sizes, &QComboBox::activated, this, [this](int index) {
            // Each size item carries its QSize as data; it is read back here, and refresh()
            // matches it with findData.
            m_state.setMosaicSize(m_sizes->itemData(index).toSize());
            refresh();
        });
        connect(names, &QCheckBox::toggled, this, [this](bool on) {
            m_state.cameras.cameraNames = on;
            refresh();
        });
    }
}

void ExportDialogView::chooseCameras()
{
    // m_chooser is a QPointer and clears itself if the chooser is destroyed; while one is open, a
    // second request is ignored.
    if (m_chooser)
        return;
    auto *chooser = new ExportCameraChooser(
        ExportCameraChooserState::make(m_state.inputs.cameraLabels, m_state.cameras.chosen), this);
    // Window-modal: it blocks the sheet and the window under it, not other windows.
    chooser->setWindowModality(Qt::WindowModal);
    // finished fires for OK and Cancel alike. Only an accepted list that setChosenCameras reports
    // as taken emits chosenCamerasChanged. Every path clears m_chooser and uses deleteLater, since
    // the chooser is still inside its own signal.
    connect(chooser, &QDialog::finished, this, [this, chooser](int result) {
        if (result == QDialog::Accepted && m_state.setChosenCameras(chooser->state().chosen()))
            emit chosenCamerasChanged(m_state.cameras.chosen);
        m_chooser = nullptr;
        chooser->deleteLater();
        // A cancelled chooser puts the popup back on the mode it showed before.
        refresh();
    });
    m_chooser = chooser;
    chooser->open();
}

ExportCameraChooser *ExportDialogView::cameraChooser() const
{
    return m_chooser;
}

// content is the full options height; chrome is the rest of the sheet, taken as the dialog's
// height hint less the scroll area's minimum. Example: content 700, chrome 250 and room 800 give
// shown = min(700, 550) = 550, a scroll minimum of 120, a maximum height of max(370, 800) = 800,
// and a resize to 800 tall. With room 300, shown is 50 and the sheet is 300 tall. shown never goes
// below 0, and the width only shrinks, never grows.
void ExportDialogView::fitInto(const QSize &room)
{
    const int content = m_column->sizeHint().height();
    const int chrome = std::max(0, sizeHint().height() - m_scroll->minimumHeight());
    const int shown = std::max(0, std::min(content, room.height() - chrome));
    m_scroll->setMinimumHeight(std::min(shown, 120));
    setMaximumHeight(std::max(chrome + std::min(shown, 120), room.height()));
    resize(std::min(width(), std::max(minimumWidth(), room.width())), chrome + shown);
}

// Does not call QDialog::reject, so Escape never hides the dialog by itself.
void ExportDialogView::reject()
{
    emit cancelRequested();
}

void ExportDialogView::setTelemetry(const TelemetryTrack &telemetry)
{
    // refresh() runs only when telemetry or position availability flips, so repeated arrivals that
    // change neither leave the controls untouched.
    const bool had = m_state.hasTelemetry();
    const bool hadPosition = m_state.hasPosition();
    m_state.inputs.telemetry = telemetry;
    if (m_state.hasTelemetry() != had || m_state.hasPosition() != hadPosition)
        refresh();
}

// Rewrites every control from m_state. It runs after each user change, range change, chooser close
// and availability change.
void ExportDialogView::refresh()
{
    const ExportDialogState &s = m_state;
    m_inLabel->setText(s.inText());
    // The In and Out labels are green and red only while that point is set; otherwise they use the
    // secondary text colour.
    setColour(m_inLabel, s.exportInPoint ? systemcolors::green() : secondaryText());
    m_outLabel->setText(s.outText());
    setColour(m_outLabel, s.exportOutPoint ? systemcolors::red() : secondaryText());
    m_durationLabel->setText(s.durationText());

    // set blocks the box's signals while it sets checked and enabled, so the toggled handlers
    // neither write the value back nor call refresh() again. at() throws std::out_of_range for a
    // title not registered by addSwitch or buildCameraRows.
    auto set = [this](const QString &title, bool checked, bool enabled) {
        QCheckBox *box = m_switches.at(title);
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
        box->setEnabled(enabled);
    };
    const bool telemetry = s.hasTelemetry();
    set(QStringLiteral("All Telemetry"), s.allTelemetry(), telemetry);
    set(QStringLiteral("Telemetry Bar"), s.burnTelemetryBar, telemetry);
    set(QStringLiteral("G-Meter"), s.burnGMeter, telemetry);
    set(QStringLiteral("Z-Bounce"), s.burnZBounce, telemetry);
    set(QStringLiteral("Energy Bar"), s.burnEnergyBar, telemetry);
    set(QStringLiteral("Map overlay"), s.burnMap, s.hasPosition());
    set(QStringLiteral("Fade edges"), s.mapFadeEdges, true);
    set(QStringLiteral("Timestamp overlay"), s.burnTimestamp, true);
    set(QStringLiteral("HUD"), s.burnHUD, telemetry);
    set(QStringLiteral("Blur license plates"), s.blurLicensePlates, s.blurEnabled());
    set(QStringLiteral("\"Vantorel Pro\" badge"), s.burnPromoBadge, true);
    set(QStringLiteral("Bake LUT into export"), s.bakeLUT, s.bakeLUTEnabled());
    set(QStringLiteral("Include music and voice-overs"), s.includeAudio, s.includeAudioEnabled());
    set(QStringLiteral("Camera names"), s.cameras.cameraNames, s.mosaicOptionsEnabled());

    {
        // Selects the item whose mode is the state's, which also puts the popup back from Choose…
        // after a cancelled chooser; with no match, the index is left as it was.
        const QSignalBlocker quiet(m_cameraModes);
        const auto items = s.cameraModeItems();
        for (int i = 0; i < int(items.size()); ++i)
            if (items[size_t(i)].mode == s.cameras.mode)
                m_cameraModes->setCurrentIndex(i);
    }
    m_chosenCameras->setText(s.chosenCamerasText());
    {
        const QSignalBlocker quiet(m_sizes);
        // findData gives -1 for a size that is not offered, which leaves the popup blank.
        m_sizes->setCurrentIndex(m_sizes->findData(s.cameras.size));
        m_sizes->setEnabled(s.mosaicOptionsEnabled());
    }
    // Disabling the whole Size row also disables the Camera names box beside the popup.
    m_rows.at(QStringLiteral("Size:"))->setEnabled(s.mosaicOptionsEnabled());

    {
        const QSignalBlocker quiet(m_speedUnits);
        m_speedUnits->button(int(SpeedUnit::Case(s.exportSpeedUnit)))->setChecked(true);
    }
    {
        const QSignalBlocker quiet(m_formats);
        m_formats->button(int(TimestampFormat::Case(s.timestampFormat)))->setChecked(true);
    }
    // A button is checked only when the stored interval equals its value within 1e-9, so a value
    // off the five, say 0.25, leaves all five unchecked.
    for (int i = 0; i < 5; ++i) {
        QAbstractButton *button = m_refresh->button(i);
        const QSignalBlocker quiet(button);
        button->setChecked(std::abs(s.mapRefreshInterval - kRefreshChoices[i]) < 1e-9);
    }
    m_refreshHint->setText(s.refreshHint());

    // Sub-option rows follow whether their parent switch is on in the state, not whether it is
    // enabled.
    m_rows.at(QStringLiteral("Speed unit:"))->setVisible(s.burnTelemetryBar);
    m_rows.at(QStringLiteral("Fade edges"))->setVisible(s.burnMap);
    m_rows.at(QStringLiteral("Refresh:"))->setVisible(s.burnMap);
    m_rows.at(QStringLiteral("Format:"))->setVisible(s.burnTimestamp);
    const QString blurHint = s.blurHint();
    m_rows.at(QStringLiteral("Mark plates in the viewer first using the plate marker tool"))
        ->setVisible(blurHint ==
                     QLatin1String("Mark plates in the viewer first using the plate marker tool"));
    m_rows.at(QStringLiteral("No marked plates fall within the selected in/out range"))
        ->setVisible(blurHint == QLatin1String("No marked plates fall within the selected in/out range"));
    m_plateCount->setText(s.plateCountText());
    // The plate count shows whenever the state has any plate tracks, apart from whether blurring
    // is enabled.
    m_plateCount->setVisible(!s.inputs.plateTracks.empty());
    const QString lutHint = s.lutHint();
    m_rows.at(QStringLiteral("Load a LUT in the viewer first using the color grade button"))
        ->setVisible(lutHint == QLatin1String("Load a LUT in the viewer first using the color grade button"));
    m_rows.at(QStringLiteral("LUT is currently bypassed in the viewer"))
        ->setVisible(lutHint == QLatin1String("LUT is currently bypassed in the viewer"));
    m_lutText->setText(s.lutText());
    m_lutText->setVisible(s.inputs.activeLUT.has_value());
    m_rows.at(QStringLiteral("Add music, a voice-over or a sound effect in the audio panel first"))
        ->setVisible(!s.audioHint().isEmpty());

    m_reset->setEnabled(s.resetRangeEnabled());
    // update() only schedules a repaint of the strip so it draws the current range.
    m_timeline->update();
}

// Returns null for an unknown title, unlike refresh(), which needs every title it sets to exist.
QCheckBox *ExportDialogView::switchNamed(const QString &title) const
{
    const auto it = m_switches.find(title);
    return it == m_switches.end() ? nullptr : it->second;
}

bool ExportDialogView::isRowShown(const QString &name) const
{
    const auto it = m_rows.find(name);
    // isHidden reads the row's own hidden flag, not its parents' visibility; unknown names give
    // false.
    return it != m_rows.end() && !it->second->isHidden();
}

QString ExportDialogView::labelText(const QString &name) const
{
    // plateCount and lutText read as empty while their label is hidden; any name not listed gives
    // an empty string.
    if (name == QLatin1String("in"))
        return m_inLabel->text();
    if (name == QLatin1String("out"))
        return m_outLabel->text();
    if (name == QLatin1String("duration"))
        return m_durationLabel->text();
    if (name == QLatin1String("refreshHint"))
        return m_refreshHint->text();
    if (name == QLatin1String("plateCount"))
        return m_plateCount->isHidden() ? QString() : m_plateCount->text();
    if (name == QLatin1String("chosenCameras"))
        return m_chosenCameras->text();
    if (name == QLatin1String("lutText"))
        return m_lutText->isHidden() ? QString() : m_lutText->text();
    return QString();
}
