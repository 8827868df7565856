/*
 * Builds a warning strip as one row: a warning icon, a bold title over wrapped detail text, and a
 * Dismiss button that hides the frame.
 */
#include "ui/viewer/StreetMapNotice.h"

#include "platform/drawing/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString StreetMapNotice::title()
{
    return QStringLiteral("Street Map Unavailable");
}

QString StreetMapNotice::detail()
{
    return QStringLiteral("The map server cannot be reached, so the mini-map shows a plain grid. The streets "
                          "come back by themselves once it answers; maps kept from earlier still show.");
}

StreetMapNotice::StreetMapNotice(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("streetMapNotice"));
    // Auto-fill with the Window role gives the strip an opaque background, so what lies behind it
    // does not show through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(
        Symbols::icon(u"exclamationmark.triangle.fill").pixmap(QSize(15, 15), devicePixelRatioF()));
    row->addWidget(icon);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto *heading = new QLabel(title(), this);
    heading->setTextFormat(Qt::PlainText);
    QFont semibold = heading->font();
    semibold.setWeight(QFont::DemiBold);
    heading->setFont(semibold);
    auto *text = new QLabel(detail(), this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(heading);
    lines->addWidget(text);
    // Stretch factor 1 gives the text column all spare width, which pushes the button to the right
    // edge.
    row->addLayout(lines, 1);
    m_dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    // Without focus the button never takes keyboard focus away from the viewer.
    m_dismiss->setFocusPolicy(Qt::NoFocus);
    // Dismiss only hides the strip; the widget is not deleted.
    connect(m_dismiss, &QPushButton::clicked, this, &QWidget::hide);
    row->addWidget(m_dismiss);
}
