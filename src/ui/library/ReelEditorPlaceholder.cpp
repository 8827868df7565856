/*
 * Shows a highlight reel's name and its clip-count and duration summary in a centred column, above
 * a fixed notice that the editor is not available. The constructor builds the labels and connects
 * the store's compilationsChanged signal to sync, which rereads the reel by id on every change, so
 * the labels follow renames and edits. A reel the store does not hold is shown as a default
 * Compilation named "Highlight Reel".
 */
#include "ui/library/ReelEditorPlaceholder.h"

#include "highlights/CompilationStore.h"
#include "platform/drawing/Symbols.h"
#include "ui/library/HighlightReelRows.h"

#include <QLabel>
#include <QVBoxLayout>

namespace
{
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps markup-like characters in a reel name from being rendered as rich text.
    label->setTextFormat(Qt::PlainText); // reel names are the user's text
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

ReelEditorPlaceholder::ReelEditorPlaceholder(CompilationStore &store, const QUuid &compilationID,
                                             QWidget *parent)
    : QWidget(parent), m_store(store), m_id(compilationID)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setPixmap(Symbols::icon(u"film.stack").pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    m_title = plainLabel(this);
    QFont headline = m_title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    m_title->setFont(headline);
    column->addWidget(m_title);
    m_summary = plainLabel(this);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_summary);
    auto *caption = plainLabel(this);
    caption->setText(QStringLiteral("The highlight reel editor is not available yet."));
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    column->addStretch(1);
    // With this widget as the connection's context, the connection ends when the widget is
    // destroyed.
    connect(&store, &CompilationStore::compilationsChanged, this, &ReelEditorPlaceholder::sync);
    // Fills the labels once at construction, before any change signal arrives.
    sync();
}

QString ReelEditorPlaceholder::titleText() const
{
    return m_title->text();
}

QString ReelEditorPlaceholder::summaryText() const
{
    return m_summary->text();
}

void ReelEditorPlaceholder::sync()
{
    // Starts from a default Compilation, so a missing reel still yields a count and a duration for
    // the summary.
    Compilation reel;
    if (const Compilation *stored = m_store.compilation(m_id))
        reel = *stored;
    else
        reel.name = QStringLiteral("Highlight Reel");
    m_title->setText(reel.name);
    // Count and duration are joined with a spaced middle dot, for example "3 clips  ·  1:05".
    m_summary->setText(highlightreelrows::clipCountText(reel) + QStringLiteral("  ·  ") +
                       highlightreelrows::compilationDurationText(reel));
}
