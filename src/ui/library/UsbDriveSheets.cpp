/*
 * Builds two window-modal dialogs that mirror USBImportManager's state and hand the user's choices
 * back to it. Each sheet fills its widgets in sync(), which runs once at construction and again on
 * every changed signal from the manager. Buttons only call into the manager. Each sheet closes
 * itself from sync() once its manager flag is false while it is visible. The usbdrivesheets
 * helpers keep the message text and the choice of which progress parts show apart from the
 * widgets.
 */
#include "ui/library/UsbDriveSheets.h"

#include "library/LibraryViewModel.h"
#include "platform/drawing/Symbols.h"
#include "usb/USBImportManager.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace usbdrivesheets
{

QString driveDetectedMessage(const QString &volumeName)
{
    // arg() puts the name in unchanged. The label that shows it renders plain text, so quotes or
    // angle brackets in a volume's name appear literally.
    return QStringLiteral(
               "\"%1\" contains TeslaCam footage. Browse and pick specific events, copy everything, or "
               "open directly from the drive.")
        .arg(volumeName);
}

ProgressLayout progressLayout(double copyProgress, const QString &copyCurrentItem)
{
    // Examples: progress 0 with item "a.mp4" shows neither bar nor item, and the status uses the
    // callout font. Progress 0.4 with an empty item shows the bar and the caption-font status but
    // no item. Any progress at or below 0 hides both.
    ProgressLayout layout;
    layout.showBar = copyProgress > 0;
    layout.showItem = layout.showBar && !copyCurrentItem.isEmpty();
    layout.statusIsCaption = layout.showBar;
    return layout;
}

} // namespace usbdrivesheets

namespace
{

QLabel *headline(const QString &text)
{
    // Starts from the label's own font, so only the weight changes and the size follows the style.
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

void makeSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    // Only WindowText is recoloured, to the palette's placeholder colour, which dims the text
    // against the window.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

} // namespace

// ---- Drive detected ----

DriveDetectedSheet::DriveDetectedSheet(USBImportManager &usbManager, LibraryViewModel &libraryModel,
                                       QWidget *parent)
    : QDialog(parent), m_manager(usbManager), m_library(libraryModel)
{
    setWindowTitle(QStringLiteral("Tesla Drive Detected"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *icon = new QLabel;
    QPixmap pixmap = QPixmap::fromImage(Symbols::tinted(QStringLiteral("externaldrive.badge.plus"), 44,
                                                        Symbols::Weight::regular, QColor(0, 122, 255), 2.0));
    // A ratio of 2 halves the pixmap's logical size against its pixel size, so the high-density
    // image is drawn crisp, not doubled.
    pixmap.setDevicePixelRatio(2.0);
    icon->setPixmap(pixmap);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(headline(QStringLiteral("Tesla Drive Detected")), 0, Qt::AlignHCenter);
    m_message = new QLabel;
    m_message->setTextFormat(Qt::PlainText); // the volume's name is outside input
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    makeSecondary(m_message);
    layout->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_dismiss = new QPushButton(QStringLiteral("Dismiss"));
    m_copyAll = new QPushButton(QStringLiteral("Copy All…"));
    m_openInPlace = new QPushButton(QStringLiteral("Open in Place…"));
    m_browse = new QPushButton(QStringLiteral("Browse Events…"));
    // With autoDefault off on these three, Return presses only Browse, the one default button.
    for (QPushButton *b : {m_dismiss, m_copyAll, m_openInPlace})
        b->setAutoDefault(false);
    m_browse->setDefault(true);
    buttons->addStretch(1);
    for (QPushButton *b : {m_dismiss, m_copyAll, m_openInPlace, m_browse})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Dismiss does not close the sheet itself. It lowers the manager's flag, and sync closes the
    // sheet once the manager reports the change.
    connect(m_dismiss, &QPushButton::clicked, this, [this] { m_manager.setShowDetectedDriveBanner(false); });
    connect(m_copyAll, &QPushButton::clicked, this, [this] { m_manager.importFromDrive(m_library); });
    connect(m_openInPlace, &QPushButton::clicked, this, [this] { m_manager.openInPlace(m_library); });
    connect(m_browse, &QPushButton::clicked, this, [this] { m_manager.browse(); });
    connect(&m_manager, &USBImportManager::changed, this, &DriveDetectedSheet::sync);
    // Runs once now so the message holds the current volume name before any change arrives.
    sync();
}

void DriveDetectedSheet::reject()
{
    // Escape and closing the window both end up here. The flag is lowered before the dialog hides,
    // so the manager stops asking for the sheet.
    m_manager.setShowDetectedDriveBanner(false);
    QDialog::reject();
}

void DriveDetectedSheet::sync()
{
    m_message->setText(usbdrivesheets::driveDetectedMessage(m_manager.detectedVolumeName()));
    // Calls QDialog::reject, not the override, so a flag that is already false is not written
    // again. The visibility test keeps a sheet built while the flag is false from being rejected
    // before it opens.
    if (!m_manager.showDetectedDriveBanner() && isVisible())
        QDialog::reject();
}

// ---- Import progress ----

ImportProgressSheet::ImportProgressSheet(USBImportManager &usbManager, QWidget *parent)
    : QDialog(parent), m_manager(usbManager)
{
    setWindowTitle(QStringLiteral("Importing Clips"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->addWidget(headline(QStringLiteral("Importing Clips")), 0, Qt::AlignHCenter);
    m_bar = new QProgressBar;
    // Per-mille steps. For example, progress 0.4236 becomes 423.6 + 0.5, truncated to 424.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    m_item = new QLabel;
    m_item->setTextFormat(Qt::PlainText);
    // The fixed-pitch system font is sized to the label's own point size, so file names line up
    // without looking larger or smaller than the rest.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_item->font().pointSizeF());
    m_item->setFont(mono);
    m_item->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_item);
    m_status = new QLabel;
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignHCenter);
    makeSecondary(m_status);
    m_callout = m_status->font();
    m_caption = m_callout;
    // The caption font is 85% of the label's font. For example, 13 pt becomes 11.05 pt.
    m_caption.setPointSizeF(m_callout.pointSizeF() * 0.85);
    layout->addWidget(m_status);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);

    // Cancel only asks the manager to stop. The sheet stays until isCopying turns false and sync
    // accepts it.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_manager.cancelCopy(); });
    connect(&m_manager, &USBImportManager::changed, this, &ImportProgressSheet::sync);
    sync();
}

void ImportProgressSheet::reject()
{
    // QDialog::reject is left out on purpose, so Escape cancels the copy but the sheet stays up
    // until sync sees the copy has ended.
    m_manager.cancelCopy();
}

void ImportProgressSheet::closeEvent(QCloseEvent *event)
{
    // While a copy runs, a close from the window manager is refused. Once it has ended, the close
    // goes through normally.
    if (m_manager.isCopying())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void ImportProgressSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The item text is elided against the dialog's width, so a new width needs a new elision.
    sync();
}

void ImportProgressSheet::sync()
{
    const usbdrivesheets::ProgressLayout layout =
        usbdrivesheets::progressLayout(m_manager.copyProgress(), m_manager.copyCurrentItem());
    m_bar->setVisible(layout.showBar);
    // Progress is clamped to 0..1 before scaling, so a value outside that range still gives a
    // valid bar position.
    m_bar->setValue(int(std::clamp(m_manager.copyProgress(), 0.0, 1.0) * 1000.0 + 0.5));
    m_item->setVisible(layout.showItem);
    // One line, its middle elided when it does not fit.
    const int width = std::max(10, this->width() - 48);
    m_item->setText(m_item->fontMetrics().elidedText(m_manager.copyCurrentItem(), Qt::ElideMiddle, width));
    // The tooltip holds the full, unelided path.
    m_item->setToolTip(m_manager.copyCurrentItem());
    m_status->setFont(layout.statusIsCaption ? m_caption : m_callout);
    m_status->setText(m_manager.copyStatus());
    // The visibility test keeps a sheet built after copying has ended from accepting itself before
    // it is shown.
    if (!m_manager.isCopying() && isVisible())
        QDialog::accept();
}
