/*
 * Builds the panel the viewer shows over the cameras for an encrypted event: a centred card on a
 * black stage with a lock symbol, title, detail text, Dismiss and Unlock buttons, and a note on
 * turning encryption off in the car. setEncryption fills in the detail from an EventEncryption and
 * decides whether Dismiss shows. The two buttons only re-emit their clicks as dismissed() and
 * unlockRequested() for the viewer to act on.
 */
#include "ui/keys/EncryptedClipsNotice.h"

#include "library/EventEncryption.h"
#include "platform/drawing/Symbols.h"
#include "ui/keys/EncryptionTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EncryptedClipsNotice::EncryptedClipsNotice(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("encryptedClipsNotice"));
    // The camera row's own dark stage, with light text on it. A style sheet, not the palette: the
    // viewer window's own style sheet decides the colours of what lies in it.
    setStyleSheet(QStringLiteral("#encryptedClipsNotice { background: black; }"
                                 "#encryptedClipsNotice QLabel { color: #ebebeb; }"
                                 "#encryptedClipsNotice QLabel#turnOffInCar { color: #a8a8a8; }"));
    // A plain QFrame subclass paints the style sheet's black background only with
    // WA_StyledBackground set.
    setAttribute(Qt::WA_StyledBackground);

    // The card in the middle of the stage, as wide as its text needs up to a comfortable line;
    // its labels wrap and take the height they need.
    auto *outer = new QVBoxLayout(this);
    // The outer stretches above and below centre the card vertically.
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *card = new QWidget(this);
    card->setMaximumWidth(560);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Stretch 8 against 1 on each side gives the card 8/10 of the row's width, capped by its 560
    // px maximum.
    row->addWidget(card, 8);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *icon = new QLabel(card);
    // The symbol is drawn at the screen's device pixel ratio, so it stays sharp on high-density
    // screens. A null image leaves the icon label empty.
    const QImage lock =
        Symbols::tinted(u"lock.fill", 40, Symbols::Weight::regular, QColor(255, 149, 0), devicePixelRatioF());
    if (!lock.isNull())
        icon->setPixmap(QPixmap::fromImage(lock));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);

    auto *title = new QLabel(encryptiontexts::noticeTitle(), card);
    title->setObjectName(QStringLiteral("noticeTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignHCenter);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 2);
    title->setFont(bold);
    column->addWidget(title);

    m_detail = new QLabel(card);
    m_detail->setObjectName(QStringLiteral("noticeDetail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_detail);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_dismiss = new QPushButton(QStringLiteral("Dismiss"), card);
    m_dismiss->setToolTip(QStringLiteral("Show the camera files that play"));
    // Without focus, clicking these buttons leaves keyboard focus where it was in the viewer.
    m_dismiss->setFocusPolicy(Qt::NoFocus);
    // Hidden until setEncryption finds files that play.
    m_dismiss->hide();
    connect(m_dismiss, &QPushButton::clicked, this, &EncryptedClipsNotice::dismissed);
    buttons->addWidget(m_dismiss);
    m_unlock = new QPushButton(QStringLiteral("Unlock…"), card);
    m_unlock->setToolTip(encryptiontexts::unlockCommand());
    m_unlock->setFocusPolicy(Qt::NoFocus);
    connect(m_unlock, &QPushButton::clicked, this, &EncryptedClipsNotice::unlockRequested);
    buttons->addWidget(m_unlock);
    buttons->addStretch(1);
    column->addSpacing(4);
    column->addLayout(buttons);
    column->addSpacing(8);

    auto *inCar = new QLabel(encryptiontexts::turnOffInCar(), card);
    // This name matches the style sheet's #turnOffInCar selector, which sets the dimmer grey.
    // Renaming it loses that colour.
    inCar->setObjectName(QStringLiteral("turnOffInCar"));
    inCar->setTextFormat(Qt::PlainText);
    inCar->setWordWrap(true);
    inCar->setAlignment(Qt::AlignHCenter);
    inCar->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(inCar);
}

void EncryptedClipsNotice::setEncryption(const EventEncryption &encryption)
{
    m_detail->setText(encryptiontexts::noticeDetail(encryption));
    // With 6 camera files of which 2 play, Dismiss shows. With none playable it stays hidden,
    // since dismissing would leave nothing to show.
    m_dismiss->setVisible(encryption.playable() > 0);
}

QString EncryptedClipsNotice::detailText() const
{
    return m_detail->text();
}
