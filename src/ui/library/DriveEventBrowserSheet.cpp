/*
 * Builds the modal drive event browser and keeps it in step with the USB import manager. The
 * constructor lays out a header with a count line, a stacked body of three pages (scanning
 * spinner, empty notice, event list) and a footer, and wires every button and row click either to
 * the ticked id set or to a manager call. The manager's changed signal drives sync(), which hides
 * the dialog once the manager stops showing the browser, picks the body page, rebuilds the list
 * model only when the listed ids change, and always ends in syncSelection(). syncSelection()
 * repaints the ticks and the button titles. All wording and decisions come from the
 * driveeventbrowser helper functions.
 */
#include "ui/library/DriveEventBrowserSheet.h"

#include "library/LibraryViewModel.h"
#include "platform/drawing/Symbols.h"
#include "ui/library/DriveEventBrowserState.h"
#include "usb/USBImportManager.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Item roles read by the delegate, the click handler and syncSelection(): the event id, its
// short-format date (set only for dated events), and a flag that marks section title rows.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kDateRole = Qt::UserRole + 2;
constexpr int kHeaderRole = Qt::UserRole + 3;

QFrame *browserDivider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The size is the label's default point size times scale, so 0.85 gives the smaller caption lines.
// The text takes the palette's placeholder color so it reads as secondary.
QLabel *secondaryLabel(const QString &text, double scale)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// The pixmap's device pixel ratio is set to the same 2.0 that is passed to Symbols::tinted, so the
// label lays the image out in logical pixels rather than image pixels.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint)
{
    auto *label = new QLabel;
    const QImage image = Symbols::tinted(symbol, size, Symbols::Weight::regular, tint, 2.0);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(2.0);
    label->setPixmap(pixmap);
    return label;
}

// Section titles and event rows: a checkbox, the name and, when known, the date alone.
class RowDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Title rows are one text line plus 10 pixels, undated event rows one line plus 14, and dated
    // rows two lines plus 14. With a font height of 16 that gives 26, 30 and 46. The constructor
    // turns off uniform item sizes so these heights can differ.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int line = option.fontMetrics.height();
        if (index.data(kHeaderRole).toBool())
            return {option.rect.width(), line + 10};
        return {option.rect.width(), index.data(kDateRole).toString().isEmpty() ? line + 14 : 2 * line + 14};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        // Text and checkbox are inset 12 pixels from both edges of the row.
        const QRect r = option.rect.adjusted(12, 0, -12, 0);
        const QPalette &pal = option.palette;
        if (index.data(kHeaderRole).toBool()) {
            QFont font = option.font;
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(pal.color(QPalette::PlaceholderText));
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        // The checkbox is painted with the application style rather than by the view. Items carry
        // only ItemIsEnabled, so the tick shown comes from the CheckStateRole value that
        // syncSelection() writes.
        QStyleOptionButton box;
        const int indicator = 16;
        box.rect = QRect(r.left(), r.center().y() - indicator / 2, indicator, indicator);
        box.state =
            QStyle::State_Enabled |
            (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
        const int textLeft = box.rect.right() + 10;
        const QString date = index.data(kDateRole).toString();
        const int line = option.fontMetrics.height();
        // Centers the text block: one line, or the name and the date with a 2-pixel gap between
        // them. With a line of 16 and a center y of 23, a dated row puts the name at 6 and the
        // date at 24.
        const int top = r.center().y() - (date.isEmpty() ? line : 2 * line + 2) / 2;
        painter->setPen(pal.color(QPalette::Text));
        painter->drawText(QRect(textLeft, top, r.right() - textLeft, line), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        if (!date.isEmpty()) {
            QFont small = option.font;
            // The date is drawn below the name at 0.85 of the row font, in the placeholder color.
            small.setPointSizeF(small.pointSizeF() * 0.85);
            painter->setFont(small);
            painter->setPen(pal.color(QPalette::PlaceholderText));
            painter->drawText(QRect(textLeft, top + line + 2, r.right() - textLeft, line),
                              Qt::AlignLeft | Qt::AlignVCenter, date);
        }
        painter->restore();
    }
};

} // namespace

using namespace driveeventbrowser;

DriveEventBrowserSheet::DriveEventBrowserSheet(USBImportManager &usbManager, LibraryViewModel &libraryModel,
                                               QWidget *parent)
    : QDialog(parent), m_manager(usbManager), m_library(libraryModel)
{
    setWindowTitle(QStringLiteral("Browse Drive Events"));
    setFixedSize(540, 520);
    // Window modality blocks input to the parent window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    header->addWidget(symbolLabel(QStringLiteral("externaldrive"), 22, QColor(0, 122, 255)));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Browse Drive Events"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    titles->addWidget(title);
    m_countLine = secondaryLabel(QString(), 0.85);
    titles->addWidget(m_countLine);
    header->addLayout(titles);
    header->addStretch(1);
    m_close = new QToolButton;
    m_close->setAutoRaise(true);
    m_close->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill")));
    m_close->setToolTip(QStringLiteral("Close"));
    header->addWidget(m_close);
    layout->addLayout(header);
    layout->addWidget(browserDivider());

    // Pages are added in the order scanning (0), empty (1), list (2). sync() casts the Body value
    // straight to a page index, so this order must match that enum.
    m_body = new QStackedWidget;
    {
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        v->setSpacing(12);
        v->addStretch(1);
        auto *spinner = new QProgressBar;
        // A range of 0 to 0 makes the progress bar an indeterminate busy indicator.
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(160);
        spinner->setTextVisible(false);
        v->addWidget(spinner, 0, Qt::AlignHCenter);
        v->addWidget(secondaryLabel(QStringLiteral("Scanning drive…"), 0.95), 0, Qt::AlignHCenter);
        v->addStretch(1);
        m_body->addWidget(page);
    }
    {
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        v->setSpacing(8);
        v->addStretch(1);
        v->addWidget(symbolLabel(QStringLiteral("tray"), 34, palette().color(QPalette::PlaceholderText)), 0,
                     Qt::AlignHCenter);
        v->addWidget(secondaryLabel(QStringLiteral("No event folders found on this drive."), 1.0), 0,
                     Qt::AlignHCenter);
        v->addStretch(1);
        m_body->addWidget(page);
    }
    {
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(16, 6, 16, 6);
        m_selectAll = new QPushButton;
        m_selectAll->setFlat(true);
        QFont caption = m_selectAll->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_selectAll->setFont(caption);
        // Auto-default is off here and on Cancel and Open in Place, so Return only ever reaches
        // the Import button, which is the default button.
        m_selectAll->setAutoDefault(false);
        bar->addWidget(m_selectAll);
        bar->addStretch(1);
        m_selectedCount = secondaryLabel(QString(), 0.85);
        bar->addWidget(m_selectedCount);
        v->addLayout(bar);
        m_list = new QListView;
        // With no selection, a click on a row does nothing but emit clicked, which toggles the
        // row's tick.
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setUniformItemSizes(false);
        m_list->setItemDelegate(new RowDelegate(m_list));
        m_model = new QStandardItemModel(this);
        m_list->setModel(m_model);
        v->addWidget(m_list, 1);
        m_body->addWidget(page);
    }
    layout->addWidget(m_body, 1);
    layout->addWidget(browserDivider());

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(12);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setAutoDefault(false);
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    m_openInPlace = new QPushButton;
    m_openInPlace->setAutoDefault(false);
    footer->addWidget(m_openInPlace);
    m_import = new QPushButton;
    m_import->setDefault(true);
    footer->addWidget(m_import);
    layout->addLayout(footer);

    // Close and Cancel only ask the manager to close the browser. The dialog itself goes away when
    // the manager reports showDriveBrowser false and sync() runs.
    connect(m_close, &QToolButton::clicked, this, [this] { m_manager.closeDriveBrowser(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_manager.closeDriveBrowser(); });
    connect(m_openInPlace, &QPushButton::clicked, this, [this] {
        // The events handed on follow the order of driveEvents, not the order in which they were
        // ticked.
        m_manager.openSelectedInPlace(selectedEvents(m_manager.driveEvents(), m_selectedIDs), m_library);
    });
    connect(m_import, &QPushButton::clicked, this, [this] {
        m_manager.importSelectedEvents(selectedEvents(m_manager.driveEvents(), m_selectedIDs), m_library);
    });
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        // When every event is ticked, toggledAll clears the set; otherwise it ticks every listed
        // event.
        m_selectedIDs = toggledAll(m_manager.driveEvents(), m_selectedIDs);
        syncSelection();
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { toggleRow(index.row()); });
    connect(&m_manager, &USBImportManager::changed, this, &DriveEventBrowserSheet::sync);
    // The first sync sets the page, the count and the button titles from the manager's current
    // state, before any changed signal arrives.
    sync();
}

int DriveEventBrowserSheet::bodyPage() const
{
    return m_body->currentIndex();
}

// Escape and Cancel do not close the dialog directly. The dialog closes through sync() once the
// manager hides the browser.
void DriveEventBrowserSheet::reject()
{
    m_manager.closeDriveBrowser();
}

void DriveEventBrowserSheet::toggleRow(int row)
{
    // item() returns null for a row outside the model. Section title rows carry no id, so clicks
    // on them are ignored.
    const QStandardItem *item = m_model->item(row);
    if (!item || item->data(kHeaderRole).toBool())
        return;
    m_selectedIDs = toggled(m_selectedIDs, item->data(kIdRole).toUuid());
    syncSelection();
}

void DriveEventBrowserSheet::sync()
{
    // Calls the base QDialog::reject, not the override, so hiding the dialog does not call
    // closeDriveBrowser a second time.
    if (!m_manager.showDriveBrowser()) {
        if (isVisible())
            QDialog::reject();
        return;
    }
    const QList<DriveEventItem> &events = m_manager.driveEvents();
    const Body page = body(m_manager.isScanningDrive(), events);
    m_body->setCurrentIndex(int(page));
    // The count line is hidden while scanning, so no "0 events found" shows mid-scan.
    m_countLine->setVisible(!m_manager.isScanningDrive());
    m_countLine->setText(countLine(int(events.size())));
    QList<QUuid> ids;
    for (const DriveEventItem &item : events)
        ids.append(item.id);
    // The comparison includes order. Any manager change that leaves the same ids in the same order
    // keeps the existing rows instead of clearing and re-creating them.
    if (ids != m_listedIds) {
        m_listedIds = ids;
        // Ticks of items no longer listed mean nothing.
        QSet<QUuid> kept;
        for (const QUuid &id : std::as_const(m_selectedIDs))
            if (ids.contains(id))
                kept.insert(id);
        m_selectedIDs = kept;
        rebuildList();
    }
    // Runs even when the list is unchanged, because a change in the event list can alter the
    // Select All title.
    syncSelection();
}

void DriveEventBrowserSheet::rebuildList()
{
    // clear() drops the section title rows too, and every row index is rebuilt from scratch.
    m_model->clear();
    for (const Group &group : groupedEvents(m_manager.driveEvents())) {
        auto *header = new QStandardItem(categoryTitle(group.category));
        header->setData(true, kHeaderRole);
        header->setFlags(Qt::ItemIsEnabled);
        m_model->appendRow(header);
        for (const DriveEventItem &event : group.events) {
            auto *row = new QStandardItem(event.name);
            row->setData(event.id, kIdRole);
            // Undated events get no date role, which makes the delegate give them the single-line
            // height.
            if (event.eventDate)
                row->setData(QLocale().toString(event.eventDate->date(), QLocale::ShortFormat), kDateRole);
            row->setFlags(Qt::ItemIsEnabled);
            m_model->appendRow(row);
        }
    }
}

void DriveEventBrowserSheet::syncSelection()
{
    const QList<DriveEventItem> &events = m_manager.driveEvents();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem *item = m_model->item(row);
        // Title rows carry no check state.
        if (item->data(kHeaderRole).toBool())
            continue;
        const Qt::CheckState state =
            m_selectedIDs.contains(item->data(kIdRole).toUuid()) ? Qt::Checked : Qt::Unchecked;
        // Writes only changed states, so rows whose tick is unchanged emit no dataChanged signal.
        if (item->data(Qt::CheckStateRole).toInt() != state)
            item->setData(state, Qt::CheckStateRole);
    }
    // Counts only ticked events that are still listed. After sync() has pruned the set, this
    // equals the set's size.
    const int n = int(selectedEvents(events, m_selectedIDs).size());
    m_selectAll->setText(selectAllTitle(events, m_selectedIDs));
    m_selectedCount->setText(selectedCountText(m_selectedIDs));
    m_openInPlace->setText(openInPlaceTitle(n));
    m_import->setText(importTitle(n));
    m_openInPlace->setEnabled(actionsEnabled(n));
    m_import->setEnabled(actionsEnabled(n));
}
