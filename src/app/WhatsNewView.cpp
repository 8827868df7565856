/*
 * Builds the What's New dialog from the parsed release notes and runs its auto-close countdown.
 * The constructor lays out a countdown strip, a header with the seconds label and the Dismiss
 * button, and an empty scrolling list. showEvent() then loads the page, rebuilds the list with one
 * block per release, and starts the one-second ticker. Each tick lowers m_countdown, and
 * updateCountdown() refreshes the label and animates the strip toward countdown / countdownStart.
 * Note texts go through plain-text labels or HTML escaping.
 */
#include "app/WhatsNewView.h"

#include "app/AppResources.h"
#include "platform/drawing/Symbols.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace
{
const QColor kWhatsNewPage(13, 13, 13);
const QColor kWhatsNewGrey = QColor::fromRgbF(0.51f, 0.58f, 0.62f);
const QColor kSlate = QColor::fromRgbF(0.32f, 0.39f, 0.44f);
const QColor kChevron = QColor::fromRgbF(0.23f, 0.51f, 0.96f);

// The countdown strip: a faint track with an accent fill from the leading edge, animated.
class CountdownBar : public QWidget
{
  public:
    explicit CountdownBar(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(2);
        // The animation lasts one second, matching the ticker interval, so each step runs into the
        // next and the strip drains steadily.
        m_animation.setDuration(1000);
        m_animation.setEasingCurve(QEasingCurve::Linear);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_fraction = v.toDouble();
            update();
        });
    }
    void setFraction(double f)
    {
        m_animation.stop();
        // The animation starts from the value currently painted, so a step that arrives
        // mid-animation continues from where the strip is rather than jumping.
        m_animation.setStartValue(m_fraction);
        m_animation.setEndValue(f);
        m_animation.start();
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.07f);
        p.fillRect(rect(), track);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.45f);
        // The fraction is clamped to 0..1 so the fill never leaves the strip. For example, at 3 of
        // 6 seconds the fraction is 0.5, and a 620-pixel-wide strip fills its left 310 pixels.
        p.fillRect(QRectF(0, 0, width() * std::clamp(m_fraction, 0.0, 1.0), height()), fill);
    }

  private:
    // The strip starts full, so the first updateCountdown() (6 / 6 = 1.0) shows a full strip with
    // nothing to animate.
    double m_fraction = 1.0;
    QVariantAnimation m_animation;
};

QLabel *whatsNewLabel(const QString &text)
{
    auto *l = new QLabel(text);
    // Plain text makes any markup in the notes show literally.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget *releaseBlock(const NoteRelease &release, bool latest)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Every release after the first is set apart by a rule and shown with a smaller, grey version.
    if (!latest) {
        auto *sep = new QFrame;
        sep->setFixedHeight(1);
        sep->setStyleSheet(
            QStringLiteral("background: rgb(46,46,46); margin-left: 20px; margin-right: 20px;"));
        col->addSpacing(8);
        col->addWidget(sep);
    }
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 16);
    auto *version = whatsNewLabel(release.version);
    QFont vf = version->font();
    vf.setBold(true);
    vf.setPixelSize(latest ? 15 : 13);
    version->setFont(vf);
    version->setStyleSheet(latest ? QStringLiteral("color: white;")
                                  : QStringLiteral("color: rgb(128,128,128);"));
    auto *date = whatsNewLabel(release.date);
    date->setStyleSheet(QStringLiteral("color: %1;").arg(kSlate.name()));
    header->addWidget(version);
    header->addStretch(1);
    header->addWidget(date);
    col->addLayout(header);

    for (const NoteSection &section : release.sections) {
        const QColor c = releasenotes::color(section.colorKey);
        auto *chipRow = new QHBoxLayout;
        chipRow->setContentsMargins(20, 16, 20, 8);
        auto *chip = whatsNewLabel(section.title.toUpper());
        QFont cf = chip->font();
        cf.setBold(true);
        cf.setPixelSize(10);
        cf.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        chip->setFont(cf);
        QColor fill = c;
        fill.setAlphaF(0.15f);
        // The background is the chip colour at 15% opacity; HexArgb keeps that alpha in the style
        // sheet, which the default name() would drop.
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 3px 8px;")
                                .arg(c.name(), fill.name(QColor::HexArgb)));
        chipRow->addWidget(chip);
        chipRow->addStretch(1);
        col->addLayout(chipRow);
        for (const NoteItem &item : section.items) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(20, 4, 20, 4);
            row->setSpacing(10);
            auto *chevron = whatsNewLabel(QStringLiteral("›"));
            chevron->setFixedWidth(12);
            QFont chf = chevron->font();
            chf.setPixelSize(15);
            chevron->setFont(chf);
            chevron->setStyleSheet(QStringLiteral("color: %1;").arg(kChevron.name()));
            // Title and body as one wrapping text; both are escaped, so markup in the notes
            // shows as written and never becomes a link or an image.
            auto *text = new QLabel;
            text->setTextFormat(Qt::RichText);
            text->setWordWrap(true);
            // With several string arguments, %1, %2 and %3 take the title, the body and the grey
            // colour, in that order.
            text->setText(
                QStringLiteral("<span style='color:white; font-weight:600'>%1</span>"
                               "<span style='color:%3'>%2</span>")
                    .arg(item.title.toHtmlEscaped(), item.body.toHtmlEscaped(), kWhatsNewGrey.name()));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setOpenExternalLinks(false);
            QFont tf = text->font();
            tf.setPixelSize(13);
            text->setFont(tf);
            row->addWidget(chevron, 0, Qt::AlignTop);
            row->addWidget(text, 1, Qt::AlignTop);
            col->addLayout(row);
        }
    }
    return w;
}
} // namespace

WhatsNewView::WhatsNewView(bool autoShow, QWidget *parent) : QDialog(parent), m_autoShow(autoShow)
{
    setWindowTitle(QStringLiteral("What's New"));
    setFixedSize(620, 500);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_bar = new CountdownBar(this);
    m_bar->setVisible(autoShow);
    col->addWidget(m_bar);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(10);
    auto *stars = new QLabel;
    stars->setPixmap(Symbols::icon(u"sparkles").pixmap(22, 22));
    auto *title = whatsNewLabel(QStringLiteral("What's New in Vantorel Pro"));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.5);
    title->setFont(tf);
    m_seconds = whatsNewLabel(QString());
    m_seconds->setVisible(autoShow);
    QFont sf = m_seconds->font();
    sf.setStyleHint(QFont::Monospace);
    sf.setFamily(QStringLiteral("monospace"));
    m_seconds->setFont(sf);
    m_seconds->setForegroundRole(QPalette::PlaceholderText);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"));
    // This keeps the button from becoming the dialog's default, so Enter does not dismiss the
    // sheet.
    dismiss->setAutoDefault(false);
    connect(dismiss, &QPushButton::clicked, this, &QDialog::reject);
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QDialog::reject);
    header->addWidget(stars);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_seconds);
    header->addWidget(dismiss);
    col->addLayout(header);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    col->addWidget(line);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Always showing the scroll bar keeps the content width the same whether or not the notes
    // overflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *list = new QWidget;
    // Without this, the palette's Window colour would not be painted behind the list.
    list->setAutoFillBackground(true);
    QPalette p = list->palette();
    p.setColor(QPalette::Window, kWhatsNewPage);
    list->setPalette(p);
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(0, 0, 0, 24);
    m_listLayout->setSpacing(0);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    // The ticker is not started here; showEvent() starts it, so the countdown runs only while the
    // sheet is visible.
    m_ticker->setTimerType(Qt::PreciseTimer);
    connect(m_ticker, &QTimer::timeout, this, &WhatsNewView::tick);
    // Shows "6s" and a full strip before the first tick.
    updateCountdown();
}

void WhatsNewView::loadReleaseNotes(const QString &path)
{
    initAppResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // At most 8 MiB is read, so a larger page is cut at that size.
    const QByteArray bytes = f.read(8 * 1024 * 1024);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Any byte sequence that is not valid UTF-8 leaves the current releases and list as they were.
    if (utf8.hasError())
        return;
    m_releases = parseReleaseNotes(text);
    rebuildList();
}

void WhatsNewView::tick()
{
    if (!m_autoShow)
        return;
    // Traced from 6: six ticks bring the count to 0 and show "0s"; the seventh tick sees 0 and
    // closes the sheet, about seven seconds after it appeared.
    if (m_countdown < 1) {
        m_ticker->stop();
        reject();
        return;
    }
    --m_countdown;
    updateCountdown();
}

void WhatsNewView::updateCountdown()
{
    m_seconds->setText(QStringLiteral("%1s").arg(m_countdown));
    // The cast holds because m_bar is the CountdownBar created in the constructor. For example, 4
    // seconds left gives a fraction of 4 / 6 ≈ 0.67.
    static_cast<CountdownBar *>(m_bar)->setFraction(double(m_countdown) / countdownStart);
}

void WhatsNewView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The page is read again on every show, and the list is replaced each time.
    loadReleaseNotes();
    // In menu mode the ticker still runs, but tick() returns at once. The isActive check keeps a
    // repeated show from restarting the timer's phase.
    if (m_tickerEnabled && !m_ticker->isActive())
        m_ticker->start();
}

void WhatsNewView::hideEvent(QHideEvent *event)
{
    // Stopping the ticker keeps a hidden sheet from counting down; showing it again resumes from
    // the remaining count rather than from 6.
    m_ticker->stop();
    QDialog::hideEvent(event);
}

void WhatsNewView::rebuildList()
{
    // Every item is taken out, the trailing stretch included, and its widget or layout is deleted;
    // deleting the null one of the pair does nothing.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    for (qsizetype i = 0; i < m_releases.size(); ++i)
        m_listLayout->addWidget(releaseBlock(m_releases[i], i == 0));
    m_listLayout->addStretch(1);
}
