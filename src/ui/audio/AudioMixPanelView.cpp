/*
 * Builds and refreshes the audio mix panel: a music box, a vertical level meter, the voice box and
 * a close button across the top, with the SFX header and its row grid below. Most controls write
 * straight to m_model.audioMix(). Model signals and the services' level watch call refresh, which
 * rewrites every control from the model while m_refreshing is set, so those writes are not sent
 * back. The two grids relay out through eventFilter whenever their viewports resize. m_presented
 * tells the owner whether the panel should stay shown.
 */
#include "ui/audio/AudioMixPanelView.h"

#include "ui/audio/AudioPanelServices.h"
#include "ui/audio/AudioPanelStyle.h"
#include "ui/audio/AudioPanelText.h"
#include "ui/audio/AudioSegmentRow.h"
#include "ui/audio/VUMeterView.h"
#include "viewer/ViewerViewModel.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
QString panelColorCss(const QColor &c)
{
    return QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb));
}

// Makes a plain-text caption label in one colour; several are created empty and filled by the
// refresh functions.
QLabel *captionLabel(QWidget *parent, const QString &text, const QColor &colour, bool mono = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(AudioPanelStyle::caption2(mono));
    l->setStyleSheet(panelColorCss(colour));
    return l;
}
} // namespace

AudioMixPanelView::AudioMixPanelView(ViewerViewModel &model, AudioPanelServices &services,
                                     std::function<void(bool)> presented, QWidget *parent)
    : QWidget(parent), m_model(model), m_services(services), m_presented(std::move(presented))
{
    // The panel's palette first: controls built below take their colours from it.
    setPalette(AudioPanelStyle::darkPalette(palette()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(5);

    // Created empty; refresh shows it only when there is an output or lane error.
    m_playbackError = captionLabel(this, {}, AudioPanelStyle::red());
    m_playbackError->setWordWrap(true);
    m_playbackError->setContentsMargins(6, 0, 6, 0);
    column->addWidget(m_playbackError);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(6, 0, 6, 0);
    top->setSpacing(10);
    top->addWidget(buildMusicBox(), 1, Qt::AlignTop);
    top->addWidget(buildMeterColumn(), 0, Qt::AlignTop);
    // The music and voice boxes share the spare width equally (stretch 1 each), while the meter
    // column keeps its fixed width.
    top->addWidget(buildVoiceBox(), 1, Qt::AlignTop);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(
        AudioPanelStyle::symbol(QStringLiteral("xmark.circle.fill"), AudioPanelStyle::secondary()));
    m_close->setToolTip(QStringLiteral("Close the audio panel"));
    // Closing only reports false through m_presented; hiding the panel is left to whoever supplied
    // the callback.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_presented)
            m_presented(false);
    });
    top->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(buildSfxHeader());
    // The SFX grid sits in a margin widget, so refreshSfx can hide the grid and the margin
    // together when there are no effects.
    m_sfxScroll = buildGrid(m_sfxContent, m_sfxGrid);
    m_sfxRowMargin = new QWidget(this);
    auto *margin = new QHBoxLayout(m_sfxRowMargin);
    margin->setContentsMargins(6, 0, 6, 0);
    margin->addWidget(m_sfxScroll);
    column->addWidget(m_sfxRowMargin);
    column->addStretch(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setAutoFillBackground(true);
    // The grids take as many columns as their width holds, whenever that width changes.
    m_voiceScroll->viewport()->installEventFilter(this);
    m_sfxScroll->viewport()->installEventFilter(this);

    // Changes to settings, recording state or media info rebuild the whole panel; meter changes
    // call only the cheaper refreshMeter.
    for (auto signal : {&ViewerViewModel::audioSettingsChanged, &ViewerViewModel::audioStateChanged,
                        &ViewerViewModel::mediaInfoChanged})
        connect(&m_model, signal, this, &AudioMixPanelView::refresh);
    connect(&m_model, &ViewerViewModel::vuMeterChanged, this, &AudioMixPanelView::refreshMeter);
    m_services.watchLevels(this, [this] { refresh(); });
    // Runs once after every widget exists, since the refresh functions touch all of them.
    refresh();
}

QWidget *AudioMixPanelView::buildMusicBox()
{
    auto *box = new AudioPanelStyle::TintedBox(AudioPanelStyle::orange(), this);
    box->setObjectName(QStringLiteral("musicBox"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *title = new QLabel(box);
    title->setText(QStringLiteral("Music"));
    title->setFont(AudioPanelStyle::caption(true));
    title->setStyleSheet(panelColorCss(AudioPanelStyle::orange()));
    auto *icon = new QLabel(box);
    icon->setPixmap(
        AudioPanelStyle::symbol(QStringLiteral("music.note"), AudioPanelStyle::orange()).pixmap(12, 12));
    header->addWidget(icon);
    header->addWidget(title);
    m_songButton = new QPushButton(box);
    m_songButton->setFont(AudioPanelStyle::caption2());
    m_songButton->setIconSize(QSize(10, 10));
    m_songButton->setMaximumWidth(220);
    m_songButton->setStyleSheet(QStringLiteral("QPushButton { padding: 1px 7px; min-width: 0px; }"));
    connect(m_songButton, &QPushButton::clicked, this, &AudioMixPanelView::chooseSong);
    header->addWidget(m_songButton);
    m_removeSong = new QToolButton(box);
    m_removeSong->setAutoRaise(true);
    m_removeSong->setIcon(
        AudioPanelStyle::symbol(QStringLiteral("xmark.circle.fill"), AudioPanelStyle::secondary()));
    // Clearing the URL removes the song; refreshMusic then hides the controls that need one.
    connect(m_removeSong, &QToolButton::clicked, this, [this] { m_model.audioMix().setMusicURL(QUrl()); });
    header->addWidget(m_removeSong);
    m_musicVolume = captionLabel(box, {}, AudioPanelStyle::secondary(), true);
    header->addWidget(m_musicVolume);
    m_musicMute = new QToolButton(box);
    m_musicMute->setAutoRaise(true);
    connect(m_musicMute, &QToolButton::clicked, this,
            [this] { m_model.audioMix().setMusicMuted(!m_model.audioMix().musicMuted()); });
    header->addWidget(m_musicMute);
    header->addStretch(1);
    v->addLayout(header);

    m_musicPlaceholder = captionLabel(box, QStringLiteral("Choose a song to play under the event."),
                                      AudioPanelStyle::secondary());
    v->addWidget(m_musicPlaceholder);
    m_range = captionLabel(box, {}, AudioPanelStyle::secondary(), true);
    m_range->setToolTip(
        QStringLiteral("Which seconds of the song are audible. Slip the block to change it."));
    v->addWidget(m_range);

    m_duckLine = new QWidget(box);
    auto *duck = new QHBoxLayout(m_duckLine);
    duck->setContentsMargins(0, 0, 0, 0);
    duck->setSpacing(8);
    m_duck = new QCheckBox(QStringLiteral("Duck under voice"), m_duckLine);
    m_duck->setFont(AudioPanelStyle::caption2());
    m_duck->setStyleSheet(AudioPanelStyle::paletteTextSheet(QStringLiteral("QCheckBox"), palette()));
    // The m_refreshing guard stops refreshMusic's setChecked from writing the same value back to
    // the model.
    connect(m_duck, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_model.audioMix().setMusicDuckingEnabled(on);
    });
    duck->addWidget(m_duck);
    m_clearKeyframes = new QToolButton(m_duckLine);
    m_clearKeyframes->setAutoRaise(true);
    m_clearKeyframes->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clearKeyframes->setText(QStringLiteral("Clear keyframes"));
    m_clearKeyframes->setFont(AudioPanelStyle::caption2());
    // Its own text colour: under the music box's style sheet the button's label would take the
    // style's dark default, unreadable on the panel.
    m_clearKeyframes->setStyleSheet(panelColorCss(AudioPanelStyle::secondary()));
    m_clearKeyframes->setIcon(
        AudioPanelStyle::symbol(QStringLiteral("xmark.circle"), AudioPanelStyle::secondary()));
    m_clearKeyframes->setToolTip(QStringLiteral("Remove all manual volume keyframes from the music lane"));
    connect(m_clearKeyframes, &QToolButton::clicked, this,
            [this] { m_model.audioMix().setMusicKeyframes({}); });
    duck->addWidget(m_clearKeyframes);
    duck->addStretch(1);
    v->addWidget(m_duckLine);

    m_duckSettings = new QWidget(box);
    auto *settings = new QHBoxLayout(m_duckSettings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(12);
    // Builds a caption above a fixed-width slider and returns both through the reference
    // parameters.
    auto stack = [&](QLabel *&text, QSlider *&slider, int width, int min, int max) {
        auto *s = new QVBoxLayout;
        s->setSpacing(1);
        text = captionLabel(m_duckSettings, {}, AudioPanelStyle::secondary(), true);
        text->setAlignment(Qt::AlignCenter);
        slider = new QSlider(Qt::Horizontal, m_duckSettings);
        slider->setFixedWidth(width);
        slider->setRange(min, max);
        s->addWidget(text);
        s->addWidget(slider);
        settings->addLayout(s);
    };
    // The sliders are continuous in the model; 1000 steps stand in for "no step".
    stack(m_duckText, m_duckSlider, 90, 0, 1000);
    // Also in thousandths: 100 to 2000 covers a fade of 0.1 to 2.0, the same bounds that
    // refreshMusic clamps to.
    stack(m_fadeText, m_fadeSlider, 70, 100, 2000);
    settings->addStretch(1);
    // Example: a slider value of 350 sets a reduction of 0.35.
    connect(m_duckSlider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_refreshing)
            m_model.audioMix().set(&AudioMixSettings::musicDuckReduction, v / 1000.0);
    });
    connect(m_fadeSlider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_refreshing)
            m_model.audioMix().set(&AudioMixSettings::musicDuckFade, v / 1000.0);
    });
    v->addWidget(m_duckSettings);
    return box;
}

// A fixed 38-pixel column holding an icon, an 8 by 70 vertical meter and the level text beneath
// it.
QWidget *AudioMixPanelView::buildMeterColumn()
{
    auto *col = new QWidget(this);
    col->setFixedWidth(38);
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 6, 0, 6);
    v->setSpacing(3);
    auto *icon = new QLabel(col);
    icon->setPixmap(
        AudioPanelStyle::symbol(QStringLiteral("waveform"), AudioPanelStyle::secondary(), 10).pixmap(10, 10));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    m_meter = new VUMeterView(col);
    m_meter->setVertical(true);
    m_meter->setFixedSize(8, 70);
    v->addWidget(m_meter, 0, Qt::AlignHCenter);
    m_meterText = captionLabel(col, {}, AudioPanelStyle::secondary(), true);
    QFont f = m_meterText->font();
    // The meter caption is 85% of the caption size but never under 6 points: 9 pt becomes 7.65 and
    // 6.5 pt becomes 6.
    f.setPointSizeF(std::max(f.pointSizeF() * 0.85, 6.0));
    m_meterText->setFont(f);
    m_meterText->setAlignment(Qt::AlignHCenter);
    v->addWidget(m_meterText, 0, Qt::AlignHCenter);
    return col;
}

// Makes an unframed scroll area, capped at 88 pixels high, whose content widget tracks the
// viewport width because it is widget-resizable and has no scroll bars. The content and the grid
// are returned through the reference parameters, and setWidget hands the content to the scroll
// area. The object-name selector keeps the transparent background from reaching the rows inside.
QScrollArea *AudioMixPanelView::buildGrid(QWidget *&content, QGridLayout *&grid)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(88);
    content = new QWidget;
    content->setObjectName(QStringLiteral("segmentGrid"));
    content->setStyleSheet(QStringLiteral("#segmentGrid { background: transparent; }"));
    grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    return scroll;
}

void AudioMixPanelView::refresh()
{
    // Held true for the whole pass, so the value signals raised by the sub-refreshes are ignored
    // by the handlers that write to the model.
    m_refreshing = true;
    QStringList playback;
    // Both errors are optional strings; each one present becomes a line of the label.
    for (const auto *text :
         {&m_model.audioState().audioOutputError(), &m_model.audioState().audioLaneError()})
        if (*text)
            playback.append(**text);
    m_playbackError->setVisible(!playback.isEmpty());
    m_playbackError->setText(playback.join(QLatin1Char('\n')));
    refreshMusic();
    refreshVoice();
    refreshSfx();
    refreshMeter();
    m_refreshing = false;
}

// Reads the level and peak for the meter and formats the level as text; it is called on every
// vuMeterChanged as well as from refresh.
void AudioMixPanelView::refreshMeter()
{
    m_meter->setValues(m_model.audioState().vuMeterLevel(), m_model.audioState().vuMeterPeak());
    m_meterText->setText(AudioPanelText::meterLevel(m_model.audioState().vuMeterLevel()));
}

// Rewrites the music box from the settings. With no song, only the chooser and the placeholder
// show. With a song, its name, the remove button, volume, mute, audible range and ducking controls
// are shown.
void AudioMixPanelView::refreshMusic()
{
    const AudioMixSettings &a = m_model.audioSettings();
    const bool song = !a.musicURL.isEmpty();
    m_songButton->setIcon(
        song ? AudioPanelStyle::symbol(QStringLiteral("checkmark.circle.fill"), AudioPanelStyle::orange())
             : AudioPanelStyle::symbol(QStringLiteral("plus.circle"), AudioPanelStyle::secondary()));
    // Shows the file name alone, elided in the middle to 180 pixels so its start and extension
    // stay visible; the tooltip carries the whole name.
    const QString name = song ? QFileInfo(a.musicURL.path()).fileName() : QStringLiteral("Choose\u2026");
    m_songButton->setText(m_songButton->fontMetrics().elidedText(name, Qt::ElideMiddle, 180));
    m_songButton->setToolTip(song ? name : QString());
    m_removeSong->setVisible(song);
    m_musicVolume->setVisible(song);
    m_musicVolume->setText(AudioPanelText::percent(a.musicVolume));
    m_musicMute->setVisible(song);
    // The music shows as silent while recording as well as when muted, and the tooltip text is
    // chosen from both flags.
    const bool silent = m_model.audioMix().musicMuted() || m_model.audioState().isRecording();
    m_musicMute->setIcon(
        silent
            ? AudioPanelStyle::symbol(QStringLiteral("speaker.slash.fill"), AudioPanelStyle::orange())
            : AudioPanelStyle::symbol(QStringLiteral("speaker.wave.2.fill"), AudioPanelStyle::secondary()));
    m_musicMute->setToolTip(
        AudioPanelText::musicMuteHelp(m_model.audioState().isRecording(), m_model.audioMix().musicMuted()));
    m_musicPlaceholder->setVisible(!song);

    const auto range = song ? m_services.musicRangeLabel() : std::nullopt;
    m_range->setVisible(range.has_value());
    if (range)
        m_range->setText(*range);
    m_duckLine->setVisible(song);
    m_duck->setChecked(a.musicDuckingEnabled);
    // Ducking under voice is offered only once a voice segment exists; the ducking sliders show
    // only with a song and with ducking on.
    m_duck->setEnabled(!a.voiceSegments.empty());
    m_clearKeyframes->setVisible(!a.musicKeyframes.empty());
    m_duckSettings->setVisible(song && a.musicDuckingEnabled);
    m_duckText->setText(AudioPanelText::duckTo(a.musicVolume, a.musicDuckReduction));
    m_fadeText->setText(AudioPanelText::duckFade(a.musicDuckFade));
    // Skipped while the user drags, so a refresh triggered by the drag's own write does not move
    // the handle under the cursor. Example: a reduction of 0.347 sets 347, and values outside 0 to
    // 1 are clamped first.
    if (!m_duckSlider->isSliderDown())
        m_duckSlider->setValue(int(std::lround(std::clamp(a.musicDuckReduction, 0.0, 1.0) * 1000)));
    // Same guard for the fade; a fade of 2.5 is clamped to 2.0 and set as 2000.
    if (!m_fadeSlider->isSliderDown())
        m_fadeSlider->setValue(int(std::lround(std::clamp(a.musicDuckFade, 0.1, 2.0) * 1000)));
}

void AudioMixPanelView::chooseSong()
{
    const auto file = m_services.chooseAudioFile(QStringLiteral("Select Music File"));
    // The viewer keeps its panel shown whatever the answer.
    QTimer::singleShot(0, this, [this] {
        if (m_presented)
            m_presented(true);
    });
    // A cancelled or empty choice changes nothing, but the queued presented(true) still runs.
    if (!file || file->isEmpty())
        return;
    m_services.chooseMusicFile(*file);
}

// Only resizes of the two grid viewports trigger a relayout, each of its own grid; every event is
// then passed on unchanged.
bool AudioMixPanelView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_voiceScroll->viewport())
            layoutGrid(false);
        else if (watched == m_sfxScroll->viewport())
            layoutGrid(true);
    }
    return QWidget::eventFilter(watched, event);
}
