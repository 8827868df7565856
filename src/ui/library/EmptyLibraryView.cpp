/*
 * Builds the empty-library invitation as one centred column: the car picture, a title and hint,
 * two import buttons and a drop hint, with stretches above and below keeping the group vertically
 * centred. The folder button goes straight to the controller's import panel. The USB button only
 * emits importFromUSBRequested with the last value given to setDriveDetected, so whoever listens
 * decides what to show. Drags are accepted only when they carry at least one local path, and a
 * drop hands those paths to the controller.
 */
#include "ui/library/EmptyLibraryView.h"

#include "platform/drawing/Symbols.h"
#include "ui/library/LibraryWindowController.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

EmptyLibraryView::EmptyLibraryView(LibraryWindowController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_usbButton(new QPushButton(this))
{
    // Without this the widget gets no drag enter or drop events at all.
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(24);
    column->addStretch();

    auto *icon = new QLabel(this);
    // The project's own car drawing, in the secondary colour, 60 points tall.
    QImage car = Symbols::namedImage(u"CarSilhouette", devicePixelRatioF());
    // When the symbol yields a null image the label stays empty instead of showing a broken
    // picture.
    if (!car.isNull()) {
        // The height is scaled in device pixels and then tagged with the ratio, so on a ratio-2
        // screen the image is 120 pixels tall but laid out as 60 points.
        car = car.scaledToHeight(int(60 * devicePixelRatioF()), Qt::SmoothTransformation);
        car.setDevicePixelRatio(devicePixelRatioF());
        Symbols::tint(car, palette().color(QPalette::PlaceholderText));
        icon->setPixmap(QPixmap::fromImage(car));
    }
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Import your Tesla footage"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    title->setFont(big);
    texts->addWidget(title, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(
        QStringLiteral("Select an event folder from your computer, or connect your Tesla USB drive."), this);
    hint->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(hint, 0, Qt::AlignHCenter);
    column->addLayout(texts);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto *importFolder = new QPushButton(QStringLiteral("Import Folder…"), this);
    // As the default button it is the one Return triggers.
    importFolder->setDefault(true);
    connect(importFolder, &QPushButton::clicked, this, [this] { m_controller.openImportPanel(); });
    buttons->addWidget(importFolder);
    m_usbButton->setText(QStringLiteral("Import from USB"));
    m_usbButton->setIcon(Symbols::icon(u"externaldrive.fill"));
    connect(m_usbButton, &QPushButton::clicked, this,
            [this] { emit importFromUSBRequested(m_driveDetected); });
    buttons->addWidget(m_usbButton);
    buttons->addStretch();
    column->addLayout(buttons);

    auto *dropRow = new QHBoxLayout;
    dropRow->setSpacing(4);
    dropRow->addStretch();
    auto *arrow = new QLabel(this);
    const QImage down = Symbols::tinted(u"arrow.down.to.line", 10, Symbols::Weight::regular,
                                        palette().color(QPalette::PlaceholderText), devicePixelRatioF());
    if (!down.isNull())
        arrow->setPixmap(QPixmap::fromImage(down));
    dropRow->addWidget(arrow);
    auto *drop = new QLabel(QStringLiteral("Drop an event folder anywhere to get started"), this);
    QFont small = drop->font();
    small.setPointSizeF(small.pointSizeF() - 1.5);
    drop->setFont(small);
    drop->setForegroundRole(QPalette::PlaceholderText);
    dropRow->addWidget(drop);
    dropRow->addStretch();
    column->addLayout(dropRow);
    column->addStretch();
}

void EmptyLibraryView::setDriveDetected(bool detected)
{
    m_driveDetected = detected;
    // Only the text colour changes; an empty style sheet puts back the default look when no drive
    // is detected.
    m_usbButton->setStyleSheet(detected ? QStringLiteral("color: #0a84ff") : QString());
}

QStringList EmptyLibraryView::localPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

void EmptyLibraryView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refusing the drag here means no drop event follows for drags that hold only remote URLs.
    if (event->mimeData()->hasUrls() && !localPaths(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void EmptyLibraryView::dropEvent(QDropEvent *event)
{
    // Each folder is imported by itself; files among them are skipped by the library.
    m_controller.handleFolderDrop(localPaths(event->mimeData()->urls()));
    event->acceptProposedAction();
}
