/*
 * Builds the help dialog from a JSON table of topics in the resources. The table is loaded once
 * and shared. Each change to the search text runs rebuild(), which filters the table and recreates
 * the list's widgets for the topics that remain. Each topic appears as a tinted chip, coloured by
 * its icon name, followed by one row per feature with a divider under it. The colours of the chip
 * text, the placeholder and the clear glyph go through contrast::readable against the background
 * they sit on.
 */
#include "app/HelpView.h"

#include "app/AppResources.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/Contrast.h"
#include "ui/common/PlatformKeys.h"
#include "ui/common/TintedIcons.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

const QColor kPage(13, 13, 13);
const QColor kGrey = QColor::fromRgbF(0.51f, 0.58f, 0.62f);

// Plain text stops titles and texts from the table being read as rich-text markup.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QList<HelpTopic> loadTable()
{
    initAppResources();
    QFile f(QStringLiteral(":/app/HelpTopics.json"));
    // An unreadable resource gives an empty table; unparsable JSON does too, since array() of a
    // null document is empty.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<HelpTopic> out;
    for (const QJsonValue &t : QJsonDocument::fromJson(f.readAll()).array()) {
        // Missing keys read as empty strings, so a malformed entry becomes a topic with an empty
        // icon or title rather than an error.
        HelpTopic topic{t[u"icon"].toString(), t[u"title"].toString(), {}};
        // The table names keys with the Mac's glyphs; the help shows the keys of this platform.
        for (const QJsonValue &feature : t[u"features"].toArray())
            topic.features.append({platformkeys::fromMacGlyphs(feature[u"title"].toString()),
                                   platformkeys::fromMacGlyphs(feature[u"text"].toString())});
        out.append(topic);
    }
    return out;
}

QWidget *topicHeader(const HelpTopic &topic)
{
    const QColor accent = HelpView::accentColor(topic.icon);
    // The chip is the accent at 15% opacity; the ink is measured against that chip as it appears
    // composited over the page, not against the translucent fill itself.
    QColor fill = accent;
    fill.setAlphaF(0.15f);
    // The topic's colour, as light as it must be to read on its chip.
    const QColor ink = contrast::readable(accent, contrast::over(fill, kPage));
    auto *strip = new QWidget;
    strip->setAutoFillBackground(true);
    QPalette p = strip->palette();
    p.setColor(QPalette::Window, kPage);
    strip->setPalette(p);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(20, 16, 20, 8);
    auto *chip = new QWidget;
    chip->setObjectName(QStringLiteral("chip"));
    chip->setStyleSheet(
        QStringLiteral("#chip { background: %1; border-radius: 6px; }").arg(fill.name(QColor::HexArgb)));
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 3, 8, 3);
    chipRow->setSpacing(4);
    auto *icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(Symbols::tinted(topic.icon, 10, Symbols::Weight::bold, ink, 2.0)));
    icon->setFixedWidth(14);
    auto *title = plainLabel(topic.title.toUpper());
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(8);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    chipRow->addWidget(icon);
    chipRow->addWidget(title);
    row->addWidget(chip);
    row->addStretch(1);
    return strip;
}

QWidget *featureRow(const QString &title, const QString &text)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(20, 6, 20, 0);
    col->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *t = plainLabel(title);
    // A fixed title column lines up every row's body text in one column; the body takes the rest
    // with stretch 1.
    t->setFixedWidth(190);
    t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    t->setWordWrap(true);
    t->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    auto *body = plainLabel(text);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    row->addWidget(t, 0, Qt::AlignTop);
    row->addWidget(body, 1, Qt::AlignTop);
    col->addLayout(row);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,15);"));
    col->addWidget(divider);
    return w;
}
} // namespace

const QList<HelpTopic> &HelpView::sections()
{
    // A function-local static: read on the first call only, then the same list for every dialog
    // for the rest of the run.
    static const QList<HelpTopic> table = loadTable();
    return table;
}

QList<HelpTopic> HelpView::filteredSections(const QList<HelpTopic> &sections, const QString &searchText)
{
    // Returns the input unchanged, so topics with no features show only while the search is empty.
    if (searchText.isEmpty())
        return sections;
    QList<HelpTopic> out;
    for (const HelpTopic &topic : sections) {
        // Copies icon and title only, then keeps matching features in their table order. For
        // example, searching "cut" keeps a topic only if one of its feature titles or texts
        // contains "Cut", "shortcut" and so on.
        HelpTopic kept{topic.icon, topic.title, {}};
        for (const auto &feature : topic.features)
            if (feature.first.contains(searchText, Qt::CaseInsensitive) ||
                feature.second.contains(searchText, Qt::CaseInsensitive))
                kept.features.append(feature);
        if (!kept.features.isEmpty())
            out.append(kept);
    }
    return out;
}

// Unknown icons, including the empty name of a malformed entry, fall back to the grey used for
// body text.
QColor HelpView::accentColor(const QString &icon)
{
    if (icon == u"square.grid.2x2" || icon == u"square.and.arrow.up")
        return QColor::fromRgbF(0.23f, 0.51f, 0.96f);
    if (icon == u"play.rectangle")
        return QColor::fromRgbF(0.65f, 0.55f, 0.98f);
    if (icon == u"keyboard")
        return QColor::fromRgbF(0.13f, 0.83f, 0.93f);
    if (icon == u"scissors")
        return QColor::fromRgbF(0.29f, 0.86f, 0.50f);
    if (icon == u"gauge")
        return QColor::fromRgbF(0.98f, 0.75f, 0.14f);
    if (icon == u"film.stack")
        return QColor::fromRgbF(0.98f, 0.55f, 0.15f);
    if (icon == u"trash")
        return QColor::fromRgbF(0.94f, 0.27f, 0.27f);
    return kGrey;
}

HelpView::HelpView(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vantorel Pro Help"));
    setFixedSize(700, 540);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(10);
    auto *mark = new QLabel;
    mark->setPixmap(Symbols::icon(u"questionmark.circle.fill").pixmap(22, 22));
    auto *title = plainLabel(QStringLiteral("Vantorel Pro Help"));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.5);
    title->setFont(tf);
    auto *done = new QPushButton(QStringLiteral("Done"));
    // Not auto-default, so Enter in the search field does not press Done and close the dialog.
    done->setAutoDefault(false);
    // Reject is the path Esc takes as well, so finished() fires either way.
    connect(done, &QPushButton::clicked, this, &QDialog::reject); // Esc rejects too
    header->addWidget(mark);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(done);
    col->addLayout(header);

    auto line = [] {
        auto *f = new QFrame;
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Plain);
        return f;
    };
    col->addWidget(line());

    auto *search = new QHBoxLayout;
    search->setContentsMargins(20, 8, 20, 8);
    auto *glass = new QLabel;
    glass->setPixmap(Symbols::icon(u"magnifyingglass").pixmap(16, 16));
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search features…"));
    m_search->setFrame(false);
    // The desktop's placeholder colour (Fusion's is black at half strength: 3.9:1 on white),
    // taken as far from the field as text must be.
    QPalette field = m_search->palette();
    field.setColor(QPalette::PlaceholderText,
                   contrast::readable(field.color(QPalette::PlaceholderText), field.color(QPalette::Base)));
    m_search->setPalette(field);
    m_clear = new QToolButton;
    // In the desktop's secondary grey, as far off the window as a glyph must be (the theme's
    // own is a light red).
    m_clear->setIcon(tintedicons::icon(
        QStringLiteral("xmark.circle.fill"),
        contrast::readable(palette().color(QPalette::PlaceholderText), palette().color(QPalette::Window)),
        16));
    m_clear->setAutoRaise(true);
    // Hidden until the search holds text; rebuild() sets it on every change.
    m_clear->setVisible(false);
    // Clearing goes through setText, which emits textChanged and so rebuilds the list just as
    // typing does.
    connect(m_clear, &QToolButton::clicked, this, [this] { setSearchText(QString()); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    search->addWidget(glass);
    search->addWidget(m_search, 1);
    search->addWidget(m_clear);
    col->addLayout(search);
    col->addWidget(line());

    auto *scroll = new QScrollArea;
    // Resizable, so the list follows the viewport's width and the feature texts wrap to it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent bar keeps the list's width the same whether or not results overflow, so rows do
    // not reflow as the filter narrows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list = new QWidget;
    m_list->setAutoFillBackground(true);
    QPalette p = m_list->palette();
    p.setColor(QPalette::Window, kPage);
    m_list->setPalette(p);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 8);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    col->addWidget(scroll, 1);

    // Fills the list with an empty search: every topic.
    rebuild();
    // Focus starts in the search field, so typing filters at once.
    m_search->setFocus();
}

QString HelpView::searchText() const
{
    return m_search->text();
}
void HelpView::setSearchText(const QString &text)
{
    m_search->setText(text);
}
bool HelpView::clearButtonVisible() const
{
    // isHidden reports the button's own setting even while the dialog itself is not shown, where
    // isVisible would be false.
    return !m_clear->isHidden();
}

void HelpView::rebuild()
{
    m_clear->setVisible(!m_search->text().isEmpty());
    m_shown = filteredSections(sections(), m_search->text());
    // Takes every item, including the stretch added by the last rebuild; deleting its null widget
    // does nothing.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const HelpTopic &topic : std::as_const(m_shown)) {
        m_listLayout->addWidget(topicHeader(topic));
        for (const auto &feature : topic.features)
            m_listLayout->addWidget(featureRow(feature.first, feature.second));
    }
    // The trailing stretch keeps rows at the top when they do not fill the viewport.
    m_listLayout->addStretch(1);
}
