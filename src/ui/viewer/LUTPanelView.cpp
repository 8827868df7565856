/*
 * Builds the LUT colour-grade panel as a column of freshly made widgets, and throws that column
 * away and builds it again whenever the panel model signals a change or the viewer model reports a
 * new LUT state. Every control forwards its click to a LUTPanelModel call, and the model's change
 * signal then comes back here to rebuild. Beyond the layout, the view keeps only the current
 * slider pointer and the m_adjusting flag. The intensity slider is the one control that survives
 * its own changes: while it runs its handler, rebuild returns early and the percent label is
 * updated in place.
 */
#include "ui/viewer/LUTPanelView.h"

#include "platform/drawing/SystemColors.h"
#include "ui/common/TintedIcons.h"
#include "ui/viewer/LUTPanelModel.h"
#include "viewer/ViewerViewModel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

// Plain text format shows slot names and error messages literally, so angle brackets in them are
// never read as rich-text markup.
QLabel *lutPanelLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// NoFocus keeps the keyboard focus where it was when one of these buttons is clicked. The icon box
// is 3 larger than the glyph size, so a size of 12 gives a 15×15 icon.
QToolButton *lutPlainButton(const QString &symbol, const QColor &colour, double size, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(tintedicons::icon(symbol, colour, size));
    b->setIconSize(QSize(int(size + 3), int(size + 3)));
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 1px; }"));
    return b;
}

// The dimmer style shared by the slot labels, the "Empty" text, the intensity caption and its
// percent.
const QString kLutSecondaryText = QStringLiteral("color: rgba(235,235,245,0.6); font-size: 11px;");

} // namespace

LUTPanelView::LUTPanelView(LUTPanelModel &panel, ViewerViewModel &model, QWidget *parent)
    : QFrame(parent), m_panel(panel), m_model(model)
{
    setObjectName(QStringLiteral("lutPanel"));
    setFixedWidth(320);
    setStyleSheet(QStringLiteral("#lutPanel { background: #2a2a2c; border: 1px solid rgba(255,255,255,0.12); "
                                 "border-radius: 8px; } QLabel { color: white; }"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);
    // Both sources feed the header and the rows, so a change in either rebuilds the whole panel.
    connect(&m_panel, &LUTPanelModel::changed, this, &LUTPanelView::rebuild);
    connect(&m_model, &ViewerViewModel::lutStateChanged, this, &LUTPanelView::rebuild);
    rebuild();
}

void LUTPanelView::rebuild()
{
    // The flag is true only while the slider's handler calls setIntensity; a rebuild then would
    // delete the slider that is still sending the change.
    if (m_adjusting)
        return;
    // The old controls may be running the click that asked for this: they go later.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hiding at once keeps the old widget from showing beside the new ones until its
            // deferred deletion runs.
            w->hide();
            w->deleteLater();
        }
        // Deleting the layout item frees only the item; its widget is handled by deleteLater
        // above.
        delete item;
    }
    // Cleared so that intensitySlider() never hands out a slider already queued for deletion; it
    // is set again further down.
    m_slider = nullptr;
    // Decides whether the header gets the split and bypass buttons and whether the intensity
    // section can be seen and used.
    const bool active = m_panel.hasActiveLUT();

    // Header.
    auto *header = new QWidget(this);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->setSpacing(6);
    auto *icon = new QLabel(header);
    icon->setPixmap(tintedicons::icon(QStringLiteral("camera.filters"), Qt::white, 13).pixmap(16, 16));
    hrow->addWidget(icon);
    hrow->addWidget(lutPanelLabel(QStringLiteral("LUT Color Grade"),
                                  QStringLiteral("font-weight: 600; font-size: 13px;"), header));
    // The header star appears only while the model has a default LUT, and applies it when clicked.
    if (m_panel.currentDefault()) {
        auto *star = lutPlainButton(QStringLiteral("star.fill"), systemcolors::yellow(), 11, header);
        star->setObjectName(QStringLiteral("applyDefaultLUT"));
        star->setToolTip(QStringLiteral("Apply default LUT"));
        connect(star, &QToolButton::clicked, &m_panel, &LUTPanelModel::applyDefaultLUT);
        hrow->addWidget(star);
    }
    hrow->addStretch(1);
    if (active) {
        // splitButtons describes the buttons for the current split mode and bypass state; they are
        // drawn in the order it returns.
        const auto buttons = lutpanel::splitButtons(m_panel.splitMode(), m_panel.bypassed());
        for (size_t i = 0; i < buttons.size(); ++i) {
            const auto &b = buttons[i];
            // A thin vertical divider, with 4 points on each side, separates the first three
            // buttons from the ones that follow.
            if (i == 3) {
                hrow->addSpacing(4);
                auto *div = new QFrame(header);
                div->setFixedSize(1, 14);
                div->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.25);"));
                hrow->addWidget(div);
                hrow->addSpacing(4);
            }
            auto *button = lutPlainButton(b.symbol, b.teal ? systemcolors::teal() : systemcolors::secondary(),
                                          12, header);
            button->setToolTip(b.help);
            // A button with an empty mode is the bypass toggle; every other button is named
            // "lutMode_" plus its mode and selects that split mode.
            button->setObjectName(b.mode.isEmpty() ? QStringLiteral("lutBypass")
                                                   : QStringLiteral("lutMode_") + b.mode);
            if (b.mode.isEmpty())
                connect(button, &QToolButton::clicked, &m_panel, &LUTPanelModel::toggleBypass);
            else
                connect(button, &QToolButton::clicked, &m_panel,
                        [this, mode = b.mode] { m_panel.selectSplitMode(mode); });
            hrow->addWidget(button);
        }
    }
    m_column->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    m_column->addWidget(divider);

    // Slot rows.
    for (int n = 0; n < 3; ++n) {
        // slotRow turns the slot list, the active index and the default into everything row n
        // shows; exactly three rows are always built.
        const lutpanel::SlotRow r = lutpanel::slotRow(
            n, m_model.lutState().lutSlots(), m_model.lutState().activeLUTIndex(), m_panel.currentDefault());
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("lutSlot%1").arg(n));
        auto *rrow = new QHBoxLayout(row);
        rrow->setContentsMargins(0, 0, 0, 0);
        rrow->setSpacing(8);
        // The radio mark is drawn as a glyph: the symbol table's "circle" is a rating star.
        auto *radio = new QToolButton(row);
        radio->setAutoRaise(true);
        radio->setFocusPolicy(Qt::NoFocus);
        // A filled circle marks the active slot and a hollow one marks the others.
        radio->setText(r.radioOn ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));
        radio->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; color: %1; "
                           "font-size: 13px; padding: 0; }")
                .arg((r.radioOn ? systemcolors::teal() : systemcolors::secondary()).name(QColor::HexArgb)));
        radio->setFixedWidth(16);
        radio->setEnabled(r.radioEnabled);
        // Capturing n by value makes each row's buttons act on their own slot index.
        connect(radio, &QToolButton::clicked, &m_panel, [this, n] { m_panel.selectSlot(n); });
        rrow->addWidget(radio);
        auto *label = lutPanelLabel(r.label, kLutSecondaryText, row);
        label->setFixedWidth(40);
        rrow->addWidget(label);
        if (r.filled) {
            auto *star = lutPlainButton(
                r.starSymbol, r.isDefault ? systemcolors::yellow() : systemcolors::secondary(), 10, row);
            star->setToolTip(r.starHelp);
            connect(star, &QToolButton::clicked, &m_panel, [this, n] { m_panel.toggleDefault(n); });
            rrow->addWidget(star);
            auto *name = lutPanelLabel(QString(), QStringLiteral("font-size: 11px;"), row);
            // Long names are shortened in the middle to fit 130 pixels; the tooltip keeps the full
            // name.
            name->setText(name->fontMetrics().elidedText(r.name, Qt::ElideMiddle, 130));
            name->setToolTip(r.name);
            rrow->addWidget(name);
            rrow->addWidget(lutPanelLabel(r.dimensionText, kLutSecondaryText, row));
            rrow->addStretch(1);
            auto *clear = new QPushButton(QStringLiteral("Clear"), row);
            clear->setStyleSheet(QStringLiteral("font-size: 11px;"));
            connect(clear, &QPushButton::clicked, &m_panel, [this, n] { m_panel.clearSlot(n); });
            rrow->addWidget(clear);
        } else {
            // An empty slot shows only "Empty" and a Load button in place of the star, name, size
            // and Clear button.
            rrow->addWidget(lutPanelLabel(QStringLiteral("Empty"), kLutSecondaryText, row));
            rrow->addStretch(1);
            auto *load = new QPushButton(QStringLiteral("Load\u2026"), row);
            load->setObjectName(QStringLiteral("lutLoad%1").arg(n));
            load->setStyleSheet(QStringLiteral("font-size: 11px;"));
            connect(load, &QPushButton::clicked, &m_panel, [this, n] { m_panel.loadLUTIntoSlot(n); });
            rrow->addWidget(load);
        }
        m_column->addWidget(row);
    }

    // Intensity: kept in place while no LUT is active, but invisible and inert.
    auto *intensity = new QWidget(this);
    auto *icol = new QVBoxLayout(intensity);
    icol->setContentsMargins(0, 0, 0, 0);
    icol->setSpacing(4);
    auto *idiv = new QFrame(intensity);
    idiv->setFrameShape(QFrame::HLine);
    icol->addWidget(idiv);
    auto *irow = new QHBoxLayout;
    irow->addWidget(lutPanelLabel(QStringLiteral("Intensity"), kLutSecondaryText, intensity));
    irow->addStretch(1);
    auto *percent = lutPanelLabel(lutpanel::intensityText(m_model.lutState().lutIntensity()),
                                  kLutSecondaryText, intensity);
    percent->setFixedWidth(36);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent->setObjectName(QStringLiteral("lutIntensityText"));
    irow->addWidget(percent);
    icol->addLayout(irow);
    m_slider = new QSlider(Qt::Horizontal, intensity);
    // A range of 0–1000 gives steps of 0.1 %. For example, an intensity of 0.4567 becomes
    // lround(456.7) = 457, and out-of-range values are clamped first.
    m_slider->setRange(0, 1000);
    m_slider->setValue(int(std::lround(std::clamp(m_model.lutState().lutIntensity(), 0.0, 1.0) * 1000)));
    connect(m_slider, &QSlider::valueChanged, this, [this, percent](int v) {
        // The slider stays while it is moved: the changes it causes do not rebuild the panel.
        m_adjusting = true;
        // The slider value is mapped back to 0–1: 457 becomes 0.457.
        m_panel.setIntensity(v / 1000.0);
        m_adjusting = false;
        // The percent is set here directly, because the guarded model change did not rebuild the
        // panel.
        percent->setText(lutpanel::intensityText(v / 1000.0));
    });
    icol->addWidget(m_slider);
    auto *fade = new QGraphicsOpacityEffect(intensity);
    // An opacity of zero hides the section but keeps its space, so the panel's height does not
    // jump when a LUT becomes active.
    fade->setOpacity(active ? 1.0 : 0.0);
    intensity->setGraphicsEffect(fade);
    intensity->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    // Disabling the section also stops keyboard input to the slider, which the mouse transparency
    // alone would not block.
    intensity->setEnabled(active);
    m_column->addWidget(intensity);

    // The red error line is added only while the model reports a load error; word wrap keeps it
    // inside the fixed 320-point width.
    if (const auto error = m_panel.lutLoadError()) {
        auto *e = lutPanelLabel(*error, QStringLiteral("color: #FF453A; font-size: 10px;"), this);
        e->setObjectName(QStringLiteral("lutLoadError"));
        e->setWordWrap(true);
        m_column->addWidget(e);
    }
    // Widgets made under a shown parent start hidden: show the new ones.
    for (int i = 0; i < m_column->count(); ++i)
        if (QWidget *w = m_column->itemAt(i)->widget())
            w->show();
    // Resizes the frame to the new content, since rows and the error line change its height.
    adjustSize();
}
