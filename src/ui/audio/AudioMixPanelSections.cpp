// The voice-over box and the sound-effect section of the audio mix panel, and the shared grid of
// their rows.
#include "ui/audio/AudioMixPanelView.h"

#include <algorithm>

#include "ui/audio/AudioPanelServices.h"
#include "ui/audio/AudioPanelStyle.h"
#include "ui/audio/AudioPanelText.h"
#include "ui/audio/AudioSegmentRow.h"
#include "viewer/EditState.h"
#include "viewer/ViewerViewModel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// HexArgb keeps the colour's alpha in the style sheet, as #AARRGGBB.
QString colorCss(const QColor &c)
{
    return QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb));
}

// Plain text, so an error message is shown literally and never read as rich text; word wrap lets a
// long message grow downwards instead of widening the panel.
QLabel *errorLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(AudioPanelStyle::caption2());
    l->setStyleSheet(colorCss(AudioPanelStyle::red()));
    l->setWordWrap(true);
    return l;
}

QPushButton *miniButton(QWidget *parent, const QString &text, const QIcon &icon = {})
{
    auto *b = new QPushButton(icon, text, parent);
    b->setFont(AudioPanelStyle::caption2());
    b->setIconSize(QSize(10, 10));
    // The mini control size: as wide as the label, not the style's default button width.
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 1px 7px; min-width: 0px; }"));
    return b;
}

QWidget *laneTitle(QWidget *parent, const QString &text, const QString &symbol, const QColor &colour)
{
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto *icon = new QLabel(w);
    icon->setPixmap(AudioPanelStyle::symbol(symbol, colour).pixmap(12, 12));
    auto *label = new QLabel(text, w);
    label->setFont(AudioPanelStyle::caption(true));
    label->setStyleSheet(colorCss(colour));
    h->addWidget(icon);
    h->addWidget(label);
    return w;
}

// No icon is set here: refreshVoice and refreshSfx set the icon and tooltip from the muted state
// on every refresh.
QToolButton *muteButton(QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIconSize(QSize(11, 11));
    return b;
}
} // namespace

// Builds the teal voice box: a header with the title, Record, Import, Norm all and mute, then
// three error lines, then the row grid and its placeholder. It fills the members that refreshVoice
// reads, so it must run before the first refresh. All visibility and changing texts are left to
// refreshVoice.
QWidget *AudioMixPanelView::buildVoiceBox()
{
    auto *box = new AudioPanelStyle::TintedBox(AudioPanelStyle::teal(), this);
    box->setObjectName(QStringLiteral("voiceBox"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        laneTitle(box, QStringLiteral("Voice"), QStringLiteral("mic.fill"), AudioPanelStyle::teal()));
    m_record = miniButton(box, QStringLiteral("Record"));
    connect(m_record, &QPushButton::clicked, this, &AudioMixPanelView::toggleRecording);
    header->addWidget(m_record);
    m_importVoice = miniButton(box, QStringLiteral("Import"),
                               AudioPanelStyle::symbol(QStringLiteral("square.and.arrow.down"),
                                                       palette().color(QPalette::ButtonText)));
    connect(m_importVoice, &QPushButton::clicked, this, &AudioMixPanelView::chooseVoiceOverFile);
    header->addWidget(m_importVoice);
    m_normAll = miniButton(box, QStringLiteral("Norm all"));
    m_normAll->setToolTip(QStringLiteral("Normalize every voice-over to \u221214 dBFS"));
    // Normalizes every voice segment to -14, which the tooltip calls dBFS. While any segment is
    // normalizing, refreshVoice shows an ellipsis and disables the button.
    connect(m_normAll, &QPushButton::clicked, this, [this] { m_services.normalizeAllVoiceSegments(-14.0); });
    header->addWidget(m_normAll);
    m_voiceMute = muteButton(box);
    connect(m_voiceMute, &QToolButton::clicked, this, [this] {
        m_model.audioMix().setVoiceMuted(
            !m_model.audioMix().voiceMuted()); // the setter applies the voice volumes
    });
    header->addWidget(m_voiceMute);
    header->addStretch(1);
    v->addLayout(header);

    m_normalizeError = errorLabel(box);
    v->addWidget(m_normalizeError);
    m_importVoiceError = errorLabel(box);
    v->addWidget(m_importVoiceError);
    // The recording error and the privacy link share one line widget, so refreshVoice can hide
    // both with a single call.
    m_recordingErrorLine = new QWidget(box);
    auto *line = new QHBoxLayout(m_recordingErrorLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    m_recordingError = errorLabel(m_recordingErrorLine);
    line->addWidget(m_recordingError, 1, Qt::AlignTop);
    m_privacy = new QPushButton(QStringLiteral("Open Privacy Settings\u2026"), m_recordingErrorLine);
    m_privacy->setFlat(true);
    m_privacy->setFont(AudioPanelStyle::caption2());
    m_privacy->setCursor(Qt::PointingHandCursor);
    m_privacy->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    connect(m_privacy, &QPushButton::clicked, this, [this] { m_services.openMicrophonePrivacySettings(); });
    line->addWidget(m_privacy, 0, Qt::AlignTop);
    v->addWidget(m_recordingErrorLine);

    // buildGrid fills m_voiceContent and m_voiceGrid through its reference parameters; the
    // constructor later installs the resize filter on this scroll area's viewport.
    m_voiceScroll = buildGrid(m_voiceContent, m_voiceGrid);
    v->addWidget(m_voiceScroll);
    m_voicePlaceholder = new QLabel(box);
    m_voicePlaceholder->setFont(AudioPanelStyle::caption2());
    m_voicePlaceholder->setStyleSheet(colorCss(AudioPanelStyle::secondary()));
    v->addWidget(m_voicePlaceholder);
    return box;
}

// The SFX header sits outside any tinted box, in the panel's own column. Its error label takes
// stretch 1, so a message uses the row's spare width.
QWidget *AudioMixPanelView::buildSfxHeader()
{
    auto *w = new QWidget(this);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(6, 0, 6, 0);
    h->setSpacing(8);
    h->addWidget(laneTitle(w, QStringLiteral("SFX"), QStringLiteral("sparkles"), AudioPanelStyle::purple()));
    m_importSfx = miniButton(w, QStringLiteral("Import"),
                             AudioPanelStyle::symbol(QStringLiteral("square.and.arrow.down"),
                                                     palette().color(QPalette::ButtonText)));
    m_importSfx->setToolTip(QStringLiteral("Add sound effects starting at the playhead"));
    connect(m_importSfx, &QPushButton::clicked, this, &AudioMixPanelView::chooseSoundEffectFiles);
    h->addWidget(m_importSfx);
    m_sfxVolume = new QLabel(w);
    m_sfxVolume->setFont(AudioPanelStyle::caption2(true));
    m_sfxVolume->setStyleSheet(colorCss(AudioPanelStyle::secondary()));
    h->addWidget(m_sfxVolume);
    m_sfxMute = muteButton(w);
    connect(m_sfxMute, &QToolButton::clicked, this,
            [this] { m_model.audioMix().setSfxMuted(!m_model.audioMix().sfxMuted()); });
    h->addWidget(m_sfxMute);
    m_importSfxError = errorLabel(w);
    h->addWidget(m_importSfxError, 1);
    h->addStretch(0);
    return w;
}

// Recomputes every voice control from the model. While recording, the Record button shows the
// elapsed time and Stop, and Import and Norm all are locked. The mute and Norm all buttons appear
// only once a segment exists.
void AudioMixPanelView::refreshVoice()
{
    const AudioMixSettings &a = m_model.audioSettings();
    const bool any = !a.voiceSegments.empty();
    const bool recording = m_model.audioState().isRecording();
    const bool normalizing = !m_model.audioState().normalizingSegmentIDs().isEmpty();
    m_record->setText(recording ? AudioPanelText::recordingElapsed(m_model.audioState().recordingElapsed()) +
                                      QStringLiteral("  Stop")
                                : QStringLiteral("Record"));
    m_record->setIcon(
        AudioPanelStyle::dot(recording ? AudioPanelStyle::red() : AudioPanelStyle::secondary()));
    m_importVoice->setEnabled(!recording);
    m_importVoice->setToolTip(recording
                                  ? QStringLiteral("Stop recording before importing a file.")
                                  : QStringLiteral("Add an audio file as a voice-over at the playhead"));
    m_normAll->setVisible(any);
    m_normAll->setText(normalizing ? QStringLiteral("\u2026") : QStringLiteral("Norm all"));
    m_normAll->setEnabled(!recording && !normalizing);
    m_voiceMute->setVisible(any);
    m_voiceMute->setIcon(
        m_model.audioMix().voiceMuted()
            ? AudioPanelStyle::symbol(QStringLiteral("speaker.slash.fill"), AudioPanelStyle::teal())
            : AudioPanelStyle::symbol(QStringLiteral("speaker.wave.2.fill"), AudioPanelStyle::secondary()));
    m_voiceMute->setToolTip(m_model.audioMix().voiceMuted() ? QStringLiteral("Unmute voice track")
                                                            : QStringLiteral("Mute voice track"));

    // A label is shown only while its optional error holds text; a cleared error hides the label
    // and empties its text.
    auto showError = [](QLabel *label, const std::optional<QString> &text) {
        label->setVisible(text.has_value());
        label->setText(text.value_or(QString()));
    };
    showError(m_normalizeError, m_model.audioState().normalizeError());
    showError(m_importVoiceError, m_model.audioState().importVoiceError());
    const auto &rec = m_model.audioState().recordingError();
    m_recordingErrorLine->setVisible(rec.has_value());
    m_recordingError->setText(rec.value_or(QString()));
    // The privacy shortcut appears only when the recording error text contains "denied", matched
    // case-sensitively.
    m_privacy->setVisible(rec && rec->contains(QStringLiteral("denied")));

    m_voiceScroll->setVisible(any);
    m_voicePlaceholder->setVisible(!any);
    m_voicePlaceholder->setText(recording
                                    ? QStringLiteral("Recording\u2026")
                                    : QStringLiteral("Press Record, or Import an existing audio file."));
    // Runs last, so the rows match the segments just read from the settings.
    syncRows(false);
}

// Same pattern for sound effects: the volume percent, the mute button and the row strip appear
// only once a segment exists, and the rows are synced at the end.
void AudioMixPanelView::refreshSfx()
{
    const AudioMixSettings &a = m_model.audioSettings();
    const bool any = !a.sfxSegments.empty();
    m_sfxVolume->setVisible(any);
    m_sfxVolume->setText(AudioPanelText::percent(a.sfxVolume));
    m_sfxMute->setVisible(any);
    m_sfxMute->setIcon(
        m_model.audioMix().sfxMuted()
            ? AudioPanelStyle::symbol(QStringLiteral("speaker.slash.fill"), AudioPanelStyle::purple())
            : AudioPanelStyle::symbol(QStringLiteral("speaker.wave.2.fill"), AudioPanelStyle::secondary()));
    m_sfxMute->setToolTip(m_model.audioMix().sfxMuted() ? QStringLiteral("Unmute sound effects")
                                                        : QStringLiteral("Mute sound effects"));
    m_importSfxError->setVisible(m_model.audioState().importSFXError().has_value());
    m_importSfxError->setText(m_model.audioState().importSFXError().value_or(QString()));
    m_sfxRowMargin->setVisible(any);
    syncRows(true);
}

// Brings one lane's row widgets in line with its segments without rebuilding rows that already
// exist. It collects ids in segment order with duplicates dropped and deletes rows whose id is
// gone. It then creates rows for new ids and passes every segment to its row. The grid is relaid
// out only when the order or the column width changed.
void AudioMixPanelView::syncRows(bool sfx)
{
    const auto &segments = sfx ? m_model.audioSettings().sfxSegments : m_model.audioSettings().voiceSegments;
    auto &rows = sfx ? m_sfxRows : m_voiceRows;
    auto &order = sfx ? m_sfxOrder : m_voiceOrder;
    QWidget *content = sfx ? m_sfxContent : m_voiceContent;
    // Rows are keyed by segment: a row keeps its preview while its segment is edited.
    QList<QUuid> ids;
    // A duplicate id keeps its first position; its single row is then given each duplicate segment
    // in turn, ending with the last one.
    for (const AudioSegment &s : segments)
        if (!ids.contains(s.id))
            ids.append(s.id);
    for (auto it = rows.begin(); it != rows.end();) {
        if (!ids.contains(it.key())) {
            // erase returns the next iterator, which keeps the loop valid while rows are removed.
            delete it.value();
            it = rows.erase(it);
        } else {
            ++it;
        }
    }
    for (const AudioSegment &s : segments) {
        AudioSegmentRow *row = rows.value(s.id);
        if (!row) {
            row = new AudioSegmentRow(sfx ? AudioSegmentRow::Lane::sfx : AudioSegmentRow::Lane::voice,
                                      m_model, m_services, content);
            row->setMinimumWidth(kMinimumRowWidth);
            rows.insert(s.id, row);
        }
        row->setSegment(s);
    }
    // A column is wide enough for the widest row to show its whole file name (but never wider
    // than the list), so a name is cut only when the list itself is too narrow for it.
    int columnWidth = kMinimumRowWidth;
    for (const AudioSegment &s : segments)
        if (AudioSegmentRow *row = rows.value(s.id))
            columnWidth = std::max(columnWidth, row->widthForWholeName());
    int &laidOutWidth = sfx ? m_sfxColumnWidth : m_voiceColumnWidth;
    // Example: ids [a, b] against a laid-out order [b, a] differ, so the grid is rebuilt; an
    // unchanged order and width leave the layout alone on refreshes that only edit segments.
    if (ids != order || columnWidth != laidOutWidth) {
        order = ids;
        laidOutWidth = columnWidth;
        layoutGrid(sfx);
    }
}

// Places the rows of one lane's current order into the grid, row by row, as many per row as fit.
// It is called from syncRows when the order or width changes, and from eventFilter when the
// viewport is resized.
void AudioMixPanelView::layoutGrid(bool sfx)
{
    QGridLayout *grid = sfx ? m_sfxGrid : m_voiceGrid;
    QScrollArea *scroll = sfx ? m_sfxScroll : m_voiceScroll;
    const auto &rows = sfx ? m_sfxRows : m_voiceRows;
    const auto &order = sfx ? m_sfxOrder : m_voiceOrder;
    while (grid->count() > 0)
        delete grid->takeAt(0); // the item only: the row widget stays, owned by its content
    // Adaptive columns: as many of at least 175 points (or what the widest row needs to show its
    // name whole) as the width holds, 6 apart.
    const int width = std::max(scroll->viewport()->width(), kMinimumRowWidth);
    const int column = std::clamp(sfx ? m_sfxColumnWidth : m_voiceColumnWidth, kMinimumRowWidth, width);
    // n columns fit when n·column + (n − 1)·6 ≤ width, hence (width + 6) / (column + 6). Example:
    // a width of 560 and a column of 175 give 566 / 181 = 3, since 3·175 + 2·6 = 537 fits.
    const int columns = std::max(1, (width + 6) / (column + 6));
    int i = 0;
    for (const QUuid &id : order)
        if (AudioSegmentRow *row = rows.value(id)) {
            // Rows fill the grid row by row: with 3 columns, the fifth row (i = 4) lands at grid
            // row 1, column 1.
            grid->addWidget(row, i / columns, i % columns);
            row->show();
            ++i;
        }
    // Columns left over from a layout with more of them take no room.
    for (int c = 0; c < std::max(columns, grid->columnCount()); ++c)
        grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// Returns the rows in the order of the last layout, which is the grid's reading order.
QList<AudioSegmentRow *> AudioMixPanelView::voiceRows() const
{
    QList<AudioSegmentRow *> out;
    for (const QUuid &id : m_voiceOrder)
        out.append(m_voiceRows.value(id));
    return out;
}

QList<AudioSegmentRow *> AudioMixPanelView::sfxRows() const
{
    QList<AudioSegmentRow *> out;
    for (const QUuid &id : m_sfxOrder)
        out.append(m_sfxRows.value(id));
    return out;
}

// The choice follows the model's recording state, so the same button acts as Stop while recording
// and as Record otherwise.
void AudioMixPanelView::toggleRecording()
{
    if (m_model.audioState().isRecording())
        m_services.stopRecording();
    else
        m_services.requestVoiceRecording();
}

void AudioMixPanelView::chooseVoiceOverFile()
{
    const auto file = m_services.chooseAudioFile(QStringLiteral("Import Voice-Over"));
    // Queued to the event loop, so it runs after the file dialog has returned; it runs whether or
    // not a file was chosen.
    QTimer::singleShot(0, this, [this] {
        if (m_presented)
            m_presented(true);
    });
    // A cancelled dialog (no value) and an empty path both import nothing.
    if (file && !file->isEmpty())
        m_services.importVoiceOver(*file);
}

void AudioMixPanelView::chooseSoundEffectFiles()
{
    const QStringList files = m_services.chooseAudioFiles(QStringLiteral("Import Sound Effects"));
    QTimer::singleShot(0, this, [this] {
        if (m_presented)
            m_presented(true);
    });
    // Effects start at the playhead, with the model's current time converted to seconds.
    if (!files.isEmpty())
        m_services.importSoundEffects(files, EditState::secondsOf(m_model.currentTime()));
}
