/*
 * Shows one voice-over or sound-effect segment on two lines. The first line holds a play/stop
 * button, the file name cut to fit, a loudness label and normalize button for voices, and a delete
 * button. The second line holds the start time between earlier and later buttons. The row keeps a
 * copy of the segment passed to setSegment, and each action sends that copy's id to the model's
 * audio clips or to the services. refresh redraws the controls from the copy. A non-zero m_preview
 * means a preview is playing; a second click or the destructor stops it.
 */
#include "ui/audio/AudioSegmentRow.h"

#include "ui/audio/AudioPanelServices.h"
#include "ui/audio/AudioPanelStyle.h"
#include "ui/audio/AudioPanelText.h"
#include "viewer/ViewerViewModel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// A one-line label that truncates in the middle to whatever width the row gives it.
class MiddleElidedLabel : public QLabel
{
  public:
    using QLabel::QLabel;
    // Only the full text is stored. The elided form is worked out at each paint from the label's
    // current width.
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(text);
        update();
    }
    // The name as it is drawn: whole when the label's width holds it, else cut in the middle.
    QString shownText() const { return fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()); }
    // The label is at least 20 pixels wide, so the row can shrink the name far below its length.
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override
    {
        // This is the full name's width. widthForWholeName reads it even though the row's layout
        // ignores it.
        return QSize(fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height());
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QColor(235, 235, 245)); // the viewer is dark
        p.setFont(font());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    }

  private:
    QString m_full;
};

QToolButton *plainButton(QWidget *parent, const QIcon &icon, const QString &help)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(icon);
    b->setIconSize(QSize(11, 11));
    b->setToolTip(help);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

AudioSegmentRow::AudioSegmentRow(Lane lane, ViewerViewModel &model, AudioPanelServices &services,
                                 QWidget *parent)
    : QWidget(parent), m_lane(lane), m_model(model), m_services(services)
{
    const bool voice = lane == Lane::voice;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 3, 0, 3);
    column->setSpacing(3);

    auto *line1 = new QHBoxLayout;
    line1->setSpacing(6);
    // The button starts with no icon; refresh sets play or stop.
    m_play = plainButton(this, {}, {});
    m_play->setFixedWidth(14);
    connect(m_play, &QToolButton::clicked, this, &AudioSegmentRow::togglePreview);
    line1->addWidget(m_play);
    m_name = new MiddleElidedLabel(this);
    m_name->setFont(AudioPanelStyle::caption());
    // An Ignored width makes the layout leave the name out of the row's size hint and give it the
    // stretch.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line1->addWidget(m_name, 1);
    if (voice) {
        m_level = new QLabel(this);
        m_level->setFont(AudioPanelStyle::caption2(true));
        m_level->setStyleSheet(
            QStringLiteral("color: %1").arg(AudioPanelStyle::secondary().name(QColor::HexArgb)));
        line1->addWidget(m_level);
        m_norm = new QPushButton(QStringLiteral("Norm"), this);
        m_norm->setFont(AudioPanelStyle::caption2());
        m_norm->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 5px; min-width: 0px; }"));
        m_norm->setToolTip(QStringLiteral("Normalize this recording to \u221214 dBFS"));
        // The segment is read at click time, so the button normalizes whatever segment the row
        // holds then, to the -14 dBFS the tooltip names.
        connect(m_norm, &QPushButton::clicked, this,
                [this] { m_services.normalizeVoiceSegment(m_segment, -14.0); });
        line1->addWidget(m_norm);
    }
    m_delete =
        plainButton(this, AudioPanelStyle::symbol(QStringLiteral("xmark"), AudioPanelStyle::secondary()),
                    voice ? QStringLiteral("Delete voice segment") : QStringLiteral("Delete sound effect"));
    // Deletion goes through the model by id; the row does not remove itself.
    connect(m_delete, &QToolButton::clicked, this, [this] {
        const QUuid id = m_segment.id;
        if (m_lane == Lane::voice)
            m_model.audioClips().deleteVoiceSegment(id);
        else
            m_model.audioClips().deleteSfxSegment(id);
    });
    line1->addWidget(m_delete);
    column->addLayout(line1);

    auto *line2 = new QHBoxLayout;
    // The 20-pixel indent equals the play button's 14 plus the line's spacing of 6, so the start
    // line sits under the name.
    line2->setContentsMargins(20, 0, 0, 0);
    line2->setSpacing(6);
    // Each click moves the start by 0.1 s on the row's own lane, using the id held at click time.
    auto nudge = [this](double by) {
        if (m_lane == Lane::voice)
            m_model.audioClips().nudgeVoiceSegment(m_segment.id, by);
        else
            m_model.audioClips().nudgeSfxSegment(m_segment.id, by);
    };
    m_earlier =
        plainButton(this, AudioPanelStyle::symbol(QStringLiteral("minus"), AudioPanelStyle::secondary()), {});
    m_earlier->setFixedSize(18, 18);
    connect(m_earlier, &QToolButton::clicked, this, [nudge] { nudge(-0.1); });
    line2->addWidget(m_earlier);
    m_start = new QLabel(this);
    m_start->setFont(AudioPanelStyle::caption2(true));
    m_start->setMinimumWidth(voice ? 88 : 60);
    m_start->setStyleSheet(
        QStringLiteral("color: %1").arg(AudioPanelStyle::secondary().name(QColor::HexArgb)));
    line2->addWidget(m_start);
    m_later =
        plainButton(this, AudioPanelStyle::symbol(QStringLiteral("plus"), AudioPanelStyle::secondary()), {});
    m_later->setFixedSize(18, 18);
    connect(m_later, &QToolButton::clicked, this, [nudge] { nudge(0.1); });
    line2->addWidget(m_later);
    line2->addStretch(1);
    column->addLayout(line2);
}

AudioSegmentRow::~AudioSegmentRow()
{
    // A preview ends with its row.
    if (m_preview)
        m_services.stopPreview(m_preview);
}

void AudioSegmentRow::setSegment(const AudioSegment &segment)
{
    m_segment = segment;
    refresh();
}

void AudioSegmentRow::refresh()
{
    const bool voice = m_lane == Lane::voice;
    const QColor tint = voice ? AudioPanelStyle::teal() : AudioPanelStyle::purple();
    m_play->setIcon(
        AudioPanelStyle::symbol(m_preview ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), tint));
    const QString name = AudioPanelText::fileName(m_segment.relativePath);
    static_cast<MiddleElidedLabel *>(m_name)->setFullText(name);
    m_name->setAccessibleName(name);
    if (voice) {
        const auto level = m_services.segmentLevel(m_segment);
        // The loudness stays hidden until the services report a level for this segment.
        m_level->setVisible(level.has_value());
        if (level) {
            m_level->setText(AudioPanelText::loudness(level->first));
            m_level->setToolTip(AudioPanelText::loudnessHelp(level->first, level->second));
        }
        // While the model lists this id as normalizing, the button shows an ellipsis and is
        // disabled.
        const bool busy = m_model.audioState().normalizingSegmentIDs().contains(m_segment.id);
        m_norm->setText(busy ? QStringLiteral("\u2026") : QStringLiteral("Norm"));
        m_norm->setEnabled(!busy);
    }
    m_start->setText(AudioPanelText::startText(m_segment.startOffset));
    // A start of 0.005 s disables the earlier button; a start of 0.05 s leaves it enabled.
    m_earlier->setEnabled(!(m_segment.startOffset < 0.01));
}

// For example, a row hint of 150 and a name hint of 90 give 240, the row width at which the name
// is drawn whole.
int AudioSegmentRow::widthForWholeName() const
{
    // The name takes what the row leaves it, so the row's own hint counts it as nothing.
    return sizeHint().width() + m_name->sizeHint().width();
}

QString AudioSegmentRow::shownName() const
{
    return static_cast<const MiddleElidedLabel *>(m_name)->shownText();
}

void AudioSegmentRow::togglePreview()
{
    // A second click stops the running preview and clears the handle before the icon is redrawn.
    if (m_preview) {
        m_services.stopPreview(m_preview);
        m_preview = 0;
        refresh();
        return;
    }
    // A path beginning with '/' is used as it is; any other path is taken relative to the model's
    // folder.
    const QString path = m_segment.relativePath.startsWith(QLatin1Char('/'))
                             ? m_segment.relativePath
                             : QDir(m_model.folderURL()).filePath(m_segment.relativePath);
    const auto &a = m_model.audioSettings();
    // The lane's mute switch and the segment's fades do not enter a preview.
    const double volume = (m_lane == Lane::voice ? a.voiceVolume : a.sfxVolume) * m_segment.volume;
    // A voice volume of 0.8 and a segment volume of 0.5 give 0.4. If the file cannot be opened,
    // the call returns 0 and the row stays in its stopped state.
    m_preview = m_services.startPreview(path, volume);
    refresh();
}
