/*
 * A two-page dialog that lists minute blocks of camera files, lets the user select some and move
 * them to the Trash, and offers recovery of the last trashed set. The constructor builds both
 * pages, loads the saved undo snapshot, then calls loadRows, which builds rows on the general
 * pool, fills the list and starts thumbnail grabbing. Every change (selection, processing,
 * recovery, completion) is stored in members first and then shown by refresh, which rewrites all
 * labels and buttons from them. Trashing and recovery start on the model with callbacks that hold
 * a QPointer to the dialog, so finishTrash and finishRecovery run only while it exists; both
 * reload the snapshot and emit operationFinished.
 */
#include "ui/viewer/TrashClipsDialogView.h"

#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/FrameGrabber.h"
#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/SystemColors.h"
#include "ui/common/TintedIcons.h"
#include "viewer/MinuteTrashRun.h"
#include "viewer/ViewerViewModel.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <memory>

namespace
{

// The painted height of one row; sizeHint adds 4 for the 2-point gap kept above and below each
// cell.
constexpr int kTrashRowHeight = 50;

// The state one row paints from; set on the item as its data.
struct TrashRowPaint {
    minutetrash::MinuteRow row;
    bool selected = false;
    // Null until a still arrives; the delegate then paints only the placeholder.
    QImage thumbnail;
};

// Every label is plain text, so minute names and error messages are never read as rich text;
// styling comes only from the given sheet.
QLabel *trashLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

class TrashRowDelegate : public QStyledItemDelegate
{
  public:
    // Set by the dialog; returns the paint state for a list row, or null for an index out of
    // range, in which case nothing is painted.
    std::function<const TrashRowPaint *(int)> rowAt;
    using QStyledItemDelegate::QStyledItemDelegate;

    // All rows share one fixed height; the width of 500 is only a hint.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(500, kTrashRowHeight + 4);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        const TrashRowPaint *r = rowAt ? rowAt(index.row()) : nullptr;
        if (!r)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The cell is inset 2 points top and bottom to match the 4 extra in sizeHint, leaving a
        // gap between rows.
        const QRectF cell = QRectF(opt.rect).adjusted(0, 2, 0, -2);
        // Selected rows get a faint red rounded background at 10% alpha, painted before everything
        // else.
        if (r->selected) {
            QColor red = systemcolors::red();
            red.setAlphaF(0.10f);
            p->setPen(Qt::NoPen);
            p->setBrush(red);
            p->drawRoundedRect(cell, 6, 6);
        }
        // Parts are laid out left to right with x advanced after each: the checkbox 8 points in,
        // then the thumbnail and the texts, each 10 points after the previous part.
        double x = cell.left() + 8;
        const double cy = cell.center().y();
        // Checkbox.
        const QRectF box(x, cy - 7, 14, 14);
        p->setPen(QPen(r->selected ? systemcolors::blue() : QColor(255, 255, 255, 120), 1));
        p->setBrush(r->selected ? systemcolors::blue() : Qt::transparent);
        p->drawRoundedRect(box, 3, 3);
        if (r->selected) {
            p->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The three tick points are offsets inside the 14-point box, so the tick moves with
            // the box.
            p->drawPolyline(QPolygonF({box.topLeft() + QPointF(3, 7), box.topLeft() + QPointF(6, 10),
                                       box.topLeft() + QPointF(11, 4)}));
        }
        x = box.right() + 10;
        // Thumbnail cell.
        const QRectF thumb(x, cy - 20, 72, 40);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 4, 4);
        QColor placeholder = systemcolors::secondary();
        placeholder.setAlphaF(0.15f);
        p->fillPath(clip, placeholder);
        // KeepAspectRatioByExpanding fills the 72 × 40 cell and the rounded clip crops the
        // overflow; a 200 × 120 still scales to 72 × 43.2, centred, losing about 1.6 points at top
        // and bottom.
        if (!r->thumbnail.isNull()) {
            p->setClipPath(clip);
            const QSizeF s = QSizeF(r->thumbnail.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
            p->drawImage(QRectF(thumb.center() - QPointF(s.width() / 2, s.height() / 2), s), r->thumbnail);
            // Clipping is turned off again so the later texts and icons are not cut to the
            // thumbnail's shape.
            p->setClipping(false);
        }
        x = thumb.right() + 10;
        // Badge and minute label.
        const double line1 = cy - 9, line2 = cy + 10;
        const QRectF badge(x, line1 - 9, 18, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 191));
        p->drawEllipse(badge);
        QFont f = opt.font;
        f.setPixelSize(11);
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::white);
        // The badge shows the row's segment number, centred in an 18-point dark disc.
        p->drawText(badge, Qt::AlignCenter, QString::number(r->row.segmentNumber));
        f.setBold(false);
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        p->setFont(f);
        p->setPen(QColor(255, 255, 255, 235));
        p->drawText(QRectF(badge.right() + 6, line1 - 10, 300, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    TrashClipsDialogView::minuteLabel(r->row.id));
        // Size, file count, indicators.
        f.setPixelSize(11);
        f.setWeight(QFont::Normal);
        p->setFont(f);
        p->setPen(systemcolors::secondary());
        // The info line reads as size, a middle dot, then the file count from the row's URLs.
        const QString info = TrashClipsDialogView::byteCountText(r->row.totalSize) +
                             QStringLiteral("   \u00b7 ") + QString::number(r->row.urls.size()) +
                             QStringLiteral(" files");
        const QFontMetricsF fm(f);
        p->drawText(QRectF(x, line2 - 8, 300, 16), Qt::AlignLeft | Qt::AlignVCenter, info);
        // Indicators start 8 points after the measured info text and each present one takes a
        // 20-point slot, so an absent indicator leaves no gap.
        double ix = x + fm.horizontalAdvance(info) + 8;
        struct Ind {
            bool on;
            const char *symbol;
            QColor colour;
        } inds[] = {{r->row.hasInOut, "arrow.left.and.right", systemcolors::blue()},
                    {r->row.hasEdit, "scissors", systemcolors::red()},
                    {r->row.hasPlate, "car.fill", systemcolors::purple()},
                    {r->row.hasAudio, "waveform", systemcolors::orange()}};
        for (const Ind &i : inds) {
            if (!i.on)
                continue;
            const QIcon icon = tintedicons::icon(QString::fromLatin1(i.symbol), i.colour, 11);
            icon.paint(p, QRect(int(ix), int(line2 - 6), 12, 12));
            ix += 20;
        }
        // The In use warning shows only on rows that are both selected and in use, anchored 110
        // points from the right edge of the cell.
        if (r->selected && r->row.inUse()) {
            f.setBold(true);
            p->setFont(f);
            p->setPen(systemcolors::orange());
            const QRectF use(cell.right() - 110, cy - 8, 100, 16);
            tintedicons::icon(QStringLiteral("exclamationmark.triangle.fill"), systemcolors::orange(), 11)
                .paint(p, QRect(int(use.left()), int(use.top() + 2), 12, 12));
            p->drawText(use.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("In use"));
        }
        // Restoring undoes the pen, brush, font, clip and hints, so the next row starts from the
        // view's painter state.
        p->restore();
    }
};

} // namespace

TrashClipsDialogView::TrashClipsDialogView(ViewerViewModel &model, const QString &folder, QWidget *parent)
    : QDialog(parent), m_model(model), m_folder(folder)
{
    setWindowTitle(QStringLiteral("Trash Unused Clips"));
    setMinimumSize(560, 480);
    setMaximumSize(820, 920);
    resize(660, 800);
    // The dialog is drawn dark with white labels whatever the system palette.
    setStyleSheet(QStringLiteral("TrashClipsDialogView { background: #242424; } QLabel { color: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(16, 16, 16, 16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(trashLabel(QStringLiteral("Trash Unused Clips"),
                                 QStringLiteral("font-size: 17px; font-weight: bold;"), header));
    auto *sub =
        trashLabel(QStringLiteral("Select which minute-blocks to move to the Trash. Indicators show which "
                                  "minutes are referenced by your current work."),
                   QStringLiteral("font-size: 11px; color: rgba(235,235,245,0.6);"), header);
    sub->setWordWrap(true);
    titles->addWidget(sub);
    hrow->addLayout(titles, 1);
    auto *close = new QPushButton(header);
    close->setFlat(true);
    close->setIcon(tintedicons::icon(QStringLiteral("xmark.circle.fill"), systemcolors::secondary(), 18));
    close->setIconSize(QSize(20, 20));
    close->setObjectName(QStringLiteral("trashClose"));
    // Closing goes through onDismiss when the owner set one and otherwise rejects; Cancel and Done
    // behave the same.
    connect(close, &QPushButton::clicked, this, [this] { onDismiss ? onDismiss() : reject(); });
    hrow->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // The list page is index 0 and the result page index 1; refresh picks between them from
    // m_trashingComplete, so the order of adding matters.
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildListPage());
    m_pages->addWidget(buildResultPage());
    column->addWidget(m_pages, 1);

    // The snapshot is loaded before refresh, which shows or hides the recovery section from it;
    // rows then load in the background and the list stays empty until they arrive.
    m_pendingSnapshot = TrashUndoStore(m_model.environment().defaults).load(m_folder);
    refresh();
    loadRows();
}

TrashClipsDialogView::~TrashClipsDialogView() = default;

QWidget *TrashClipsDialogView::buildListPage()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Recovery section.
    m_recoverySection = new QFrame(page);
    m_recoverySection->setObjectName(QStringLiteral("recoverySection"));
    m_recoverySection->setStyleSheet(
        QStringLiteral("#recoverySection { background: rgba(10,132,255,0.08); }"));
    auto *rrow = new QHBoxLayout(m_recoverySection);
    rrow->setContentsMargins(12, 12, 12, 12);
    rrow->setSpacing(12);
    auto *icon = new QLabel(m_recoverySection);
    icon->setPixmap(
        tintedicons::icon(QStringLiteral("arrow.uturn.backward.circle.fill"), systemcolors::blue(), 22)
            .pixmap(24, 24));
    rrow->addWidget(icon);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_recoveryTitle =
        trashLabel(QString(), QStringLiteral("font-size: 13px; font-weight: 500;"), m_recoverySection);
    lines->addWidget(m_recoveryTitle);
    lines->addWidget(
        trashLabel(QStringLiteral("Restore the files and edit state to before the trash operation."),
                   QStringLiteral("font-size: 11px; color: rgba(235,235,245,0.6);"), m_recoverySection));
    m_recoveryErrorLabel =
        trashLabel(QString(), QStringLiteral("font-size: 10px; color: #FF453A;"), m_recoverySection);
    m_recoveryErrorLabel->setWordWrap(true);
    lines->addWidget(m_recoveryErrorLabel);
    rrow->addLayout(lines, 1);
    // While a recovery runs, refresh shows this label in place of the Recover All button.
    m_recovering =
        trashLabel(QStringLiteral("Recovering\u2026"), QStringLiteral("font-size: 12px;"), m_recoverySection);
    rrow->addWidget(m_recovering);
    m_recoverAll = new QPushButton(tintedicons::icon(QStringLiteral("arrow.uturn.backward"), Qt::white, 12),
                                   QStringLiteral("Recover All"), m_recoverySection);
    // Neither default nor auto-default, so pressing Return in the dialog does not start a
    // recovery.
    m_recoverAll->setDefault(false);
    m_recoverAll->setAutoDefault(false);
    connect(m_recoverAll, &QPushButton::clicked, this, [this] {
        // recoverAll is posted to the event loop and runs after the click handler has returned.
        QMetaObject::invokeMethod(
            this, [this] { recoverAll(); }, Qt::QueuedConnection);
    });
    rrow->addWidget(m_recoverAll);
    column->addWidget(m_recoverySection);

    // The minute list: one model, one painted row each.
    m_list = new QListWidget(page);
    m_list->setObjectName(QStringLiteral("minuteList"));
    // Items are never selected by the view: the selection lives in m_selected, is toggled by
    // itemClicked and is painted by the delegate.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSpacing(0);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; border: none; padding: 8px 12px; }"));
    auto *delegate = new TrashRowDelegate(m_list);
    // The delegate reads the dialog's rows by index; the items carry no data and only give the
    // list one row per minute.
    delegate->rowAt = [this](int i) -> const TrashRowPaint * {
        // One buffer per thread is refilled on each call, so the returned pointer is valid only
        // until the next call; paint uses it straight away.
        static thread_local TrashRowPaint paint;
        if (i < 0 || size_t(i) >= m_rows.size())
            return nullptr;
        paint.row = m_rows[size_t(i)];
        paint.selected = m_selected.contains(paint.row.id);
        paint.thumbnail = m_thumbnails.value(paint.row.id);
        return &paint;
    };
    m_list->setItemDelegate(delegate);
    // A click anywhere on a row toggles that minute, after checking the row index against m_rows.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        if (row >= 0 && size_t(row) < m_rows.size())
            toggle(m_rows[size_t(row)].id);
    });
    column->addWidget(m_list, 1);
    auto *divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // Legend.
    auto *legend = new QWidget(page);
    auto *lrow = new QHBoxLayout(legend);
    lrow->setContentsMargins(16, 8, 16, 0);
    lrow->setSpacing(16);
    // The legend's symbols and colours match the delegate's indicator table.
    struct Item {
        const char *symbol;
        QColor colour;
        const char *text;
    } items[] = {{"arrow.left.and.right", systemcolors::blue(), "in/out"},
                 {"scissors", systemcolors::red(), "edited"},
                 {"car.fill", systemcolors::purple(), "plate"},
                 {"waveform", systemcolors::orange(), "audio mix"}};
    for (const Item &i : items) {
        auto *cell = new QWidget(legend);
        auto *crow = new QHBoxLayout(cell);
        crow->setContentsMargins(0, 0, 0, 0);
        crow->setSpacing(4);
        auto *sym = new QLabel(cell);
        sym->setPixmap(tintedicons::icon(QString::fromLatin1(i.symbol), i.colour, 11).pixmap(12, 12));
        crow->addWidget(sym);
        crow->addWidget(trashLabel(QString::fromLatin1(i.text),
                                   QStringLiteral("font-size: 11px; color: rgba(235,235,245,0.6);"), cell));
        lrow->addWidget(cell);
    }
    lrow->addStretch(1);
    column->addWidget(legend);

    // Footer.
    auto *footer = new QWidget(page);
    auto *frow = new QHBoxLayout(footer);
    frow->setContentsMargins(16, 16, 16, 16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Summary and note texts, and the note's colour, are filled in by refresh.
    m_summary = trashLabel(QString(), QStringLiteral("font-size: 13px; font-weight: bold;"), footer);
    m_note = trashLabel(QString(), QString(), footer);
    texts->addWidget(m_summary);
    texts->addWidget(m_note);
    frow->addLayout(texts, 1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { onDismiss ? onDismiss() : reject(); });
    frow->addWidget(cancel);
    m_move = new QPushButton(QStringLiteral("Move to Trash"), footer);
    m_move->setObjectName(QStringLiteral("moveToTrash"));
    m_move->setAutoDefault(false);
    m_move->setStyleSheet(
        QStringLiteral("QPushButton { background: #FF453A; color: white; border-radius: 5px; "
                       "padding: 4px 12px; } QPushButton:disabled { background: #5a2a28; "
                       "color: rgba(255,255,255,0.4); }"));
    // performTrash checks canMoveToTrash again, so the button's disabled state is not the only
    // guard.
    connect(m_move, &QPushButton::clicked, this, &TrashClipsDialogView::performTrash);
    frow->addWidget(m_move);
    column->addWidget(footer);
    return page;
}

QWidget *TrashClipsDialogView::buildResultPage()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    // Stretches above and below centre the mark, title and texts vertically.
    column->addStretch(1);
    auto *mark = new QLabel(page);
    mark->setPixmap(tintedicons::icon(QStringLiteral("checkmark.circle.fill"), systemcolors::secondary(), 52)
                        .pixmap(56, 56));
    mark->setAlignment(Qt::AlignCenter);
    column->addWidget(mark);
    column->addSpacing(16);
    m_resultTitle = trashLabel(QString(), QStringLiteral("font-size: 17px; font-weight: bold;"), page);
    m_resultTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_resultTitle);
    auto *body =
        trashLabel(QStringLiteral("The edit timeline has been adjusted. You can restore the clips and return "
                                  "to the original edit state at any time."),
                   QStringLiteral("font-size: 12px; color: rgba(235,235,245,0.6);"), page);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setFixedWidth(420); // a wrapped label gets its height for a known width
    column->addWidget(body, 0, Qt::AlignHCenter);
    // Lists the segment numbers of the trashed minutes; hidden when no keys were trashed.
    m_resultKeys =
        trashLabel(QString(), QStringLiteral("font-size: 12px; color: rgba(235,235,245,0.6);"), page);
    m_resultKeys->setWordWrap(true);
    m_resultKeys->setAlignment(Qt::AlignCenter);
    m_resultKeys->setFixedWidth(420);
    column->addWidget(m_resultKeys, 0, Qt::AlignHCenter);
    // Shows a recovery error on the result page, from the same member as the list page's error
    // label.
    m_resultError = trashLabel(QString(), QStringLiteral("font-size: 11px; color: #FF453A;"), page);
    m_resultError->setWordWrap(true);
    m_resultError->setAlignment(Qt::AlignCenter);
    m_resultError->setFixedWidth(420);
    column->addWidget(m_resultError, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto *divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), page);
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, [this] { onDismiss ? onDismiss() : reject(); });
    bar->addWidget(done);
    m_recoverClips = new QPushButton(tintedicons::icon(QStringLiteral("arrow.uturn.backward"), Qt::white, 12),
                                     QStringLiteral("Recover All Clips"), page);
    m_recoverClips->setAutoDefault(false);
    connect(m_recoverClips, &QPushButton::clicked, this, [this] {
        // Posted to the event loop like the list page's Recover All, so both start recovery the
        // same way.
        QMetaObject::invokeMethod(
            this, [this] { recoverAll(); }, Qt::QueuedConnection);
    });
    bar->addWidget(m_recoverClips);
    column->addLayout(bar);
    return page;
}

QString TrashClipsDialogView::minuteLabel(const QString &key)
{
    // Keys that do not parse in this form are shown unchanged.
    const QDateTime t = QDateTime::fromString(key, QStringLiteral("yyyy-MM-dd_HH-mm"));
    if (!t.isValid())
        return key;
    // An English locale keeps month names independent of the system language.
    return QLocale(QLocale::English).toString(t, QStringLiteral("MMM d, HH:mm"));
}

QString TrashClipsDialogView::byteCountText(qint64 bytes)
{
    // The file style of the platform's byte counter: decimal units, KB whole, MB one decimal,
    // GB and up two.
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // 1 gives "1 byte" and 999 gives "999 bytes".
    if (bytes < 1000)
        return QStringLiteral("%1 byte%2").arg(bytes).arg(bytes == 1 ? "" : "s");
    const double kb = double(bytes) / 1000.0;
    // Kilobytes are rounded to whole numbers: 1500 bytes gives 2 KB.
    if (kb < 1000)
        return QStringLiteral("%1 KB").arg(std::llround(kb));
    const double mb = kb / 1000.0;
    // 2 500 000 bytes gives 2.5 MB; 3 210 000 000 gives 3.21 GB.
    if (mb < 1000)
        return QStringLiteral("%1 MB").arg(QString::number(mb, 'f', 1));
    return QStringLiteral("%1 GB").arg(QString::number(mb / 1000.0, 'f', 2));
}

QString TrashClipsDialogView::minutesText(qsizetype count)
{
    // Only a count of exactly 1 is singular; 0 gives "0 minutes".
    return QStringLiteral("%1 minute%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

void TrashClipsDialogView::setSelected(const QSet<QString> &selected)
{
    // Replaces the selection wholesale; like toggle, it ends in refresh so the summary, note and
    // move button follow.
    m_selected = selected;
    refresh();
}

void TrashClipsDialogView::toggle(const QString &id)
{
    if (m_selected.contains(id))
        m_selected.remove(id);
    else
        m_selected.insert(id);
    refresh();
}

void TrashClipsDialogView::loadRows()
{
    const ViewerViewModel &vm = m_model;
    // Work inputs and file lists are read from the view model on the GUI thread; only copies go
    // into the worker lambda.
    const minutetrash::WorkInputs work = minutetrash::workInputs(vm);
    // The files the viewer resolved for each minute; only their sizes are read on the worker.
    std::map<QString, QStringList> files = minutetrash::minuteFilesOf(vm.cameraSources());
    guarded::runOn(
        m_model.environment().pools.general(), this,
        [files = std::move(files), work, folder = vm.folderURL()] {
            return minutetrash::buildRows(work, minutetrash::statMinuteFiles(files, folder));
        },
        [this](std::vector<minutetrash::MinuteRow> rows) {
            m_rows = std::move(rows);
            // Fresh rows replace any earlier selection with the default one.
            m_selected = minutetrash::defaultSelection(m_rows);
            m_rowsLoaded = true;
            // The list is rebuilt with one blank item per row; the delegate paints each from
            // m_rows by index.
            m_list->clear();
            for (size_t i = 0; i < m_rows.size(); ++i)
                m_list->addItem(new QListWidgetItem(m_list));
            refresh();
            emit rowsChanged();
            // Thumbnails start only now, because their jobs come from m_rows.
            loadThumbnails();
        });
}

void TrashClipsDialogView::loadThumbnails()
{
    std::vector<std::pair<QString, QString>> jobs;
    // Each minute gives at most one job: its first file whose name contains "-front.". A minute
    // without such a file keeps the placeholder.
    for (const auto &r : m_rows)
        for (const QString &url : r.urls)
            if (url.section(QLatin1Char('/'), -1).contains(QLatin1String("-front."))) {
                jobs.push_back({r.id, url});
                break;
            }
    if (jobs.empty())
        return;
    auto arrived = guarded::bind<QString, QImage>(
        this, std::function<void(QString, QImage)>([this](QString id, QImage image) {
            // Each arriving still is stored by minute id and the list is repainted.
            m_thumbnails.insert(id, image);
            m_list->viewport()->update();
        }));
    // A destroyed dialog stops the stills between two grabs.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    // The flag is shared by this connection and the worker, and turns false when the dialog is
    // destroyed.
    connect(this, &QObject::destroyed, [alive] { *alive = false; });
    m_model.environment().pools.general().start(handover::carry([jobs, arrived, alive] {
        for (const auto &[id, path] : jobs) {
            // Checked before each grab, so after the dialog is gone at most the grab already under
            // way finishes.
            if (!*alive)
                return;
            // Each still is taken 300/600 = 0.5 s into the file, requested at 200 × 120.
            if (auto frame = FrameGrabber::grab(path, MediaTime(300, 600),
                                                FrameGrabber::withTolerance(QSize(200, 120), 0.5)))
                arrived(id, frame->image);
        }
    }));
}

void TrashClipsDialogView::refresh()
{
    // Rewrites every visible text and state from members; callers change members first and then
    // call this.
    m_pages->setCurrentIndex(m_trashingComplete ? 1 : 0);
    const bool snapshot = m_pendingSnapshot.has_value();
    m_recoverySection->setVisible(snapshot);
    if (snapshot)
        m_recoveryTitle->setText(minutesText(m_pendingSnapshot->trashedKeys.size()) +
                                 QStringLiteral(" previously trashed"));
    m_recoveryErrorLabel->setVisible(m_recoveryError.has_value());
    m_recoveryErrorLabel->setText(m_recoveryError.value_or(QString()));
    m_recovering->setVisible(m_isRecovering);
    m_recoverAll->setVisible(!m_isRecovering);
    m_summary->setText(QStringLiteral("%1 selected \u00b7 %2")
                           .arg(m_selected.size())
                           .arg(byteCountText(minutetrash::selectedTotalSize(m_rows, m_selected))));
    const QString note = minutetrash::footerNote(m_rows, m_selected);
    // A note starting with "Files go" is shown in grey as plain information; any other note is
    // shown in orange as a warning with a warning-sign prefix.
    const bool warning = !note.startsWith(QLatin1String("Files go"));
    m_note->setText(warning ? QStringLiteral("\u26a0 ") + note : note);
    m_note->setStyleSheet(warning ? QStringLiteral("font-size: 11px; color: #FF9F0A;")
                                  : QStringLiteral("font-size: 11px; color: rgba(235,235,245,0.6);"));
    // The enabled state uses the same test that performTrash checks again.
    m_move->setEnabled(minutetrash::canMoveToTrash(m_rows, m_selected, m_isProcessing));
    m_move->setText(m_isProcessing ? QStringLiteral("Moving\u2026") : QStringLiteral("Move to Trash"));
    // The result page's texts are updated even while that page is hidden, so they are current when
    // it is shown.
    m_resultTitle->setText(minutesText(m_trashedCount) + QStringLiteral(" moved to Trash"));
    m_resultKeys->setVisible(!m_trashedKeys.isEmpty());
    m_resultKeys->setText(m_trashedNumbers);
    m_resultError->setVisible(m_recoveryError.has_value());
    m_resultError->setText(m_recoveryError.value_or(QString()));
    m_recoverClips->setEnabled(!m_isRecovering);
    m_recoverClips->setText(m_isRecovering ? QStringLiteral("Recovering\u2026")
                                           : QStringLiteral("Recover All Clips"));
    m_list->viewport()->update();
}

void TrashClipsDialogView::showErrorAlert()
{
    // Returns at once when there is no message or an alert is already open.
    if (!m_errorMessage || m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Trash Error"), *m_errorMessage,
                              QMessageBox::Ok, this);
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // The message is cleared when the alert finishes, so a later error can raise a new alert.
    connect(m_alert, &QMessageBox::finished, this, [this] { m_errorMessage.reset(); });
    // open() shows the box window-modal and returns at once, so the caller goes on.
    m_alert->open();
}

void TrashClipsDialogView::performTrash()
{
    if (!minutetrash::canMoveToTrash(m_rows, m_selected, m_isProcessing))
        return;
    // Only selected minutes are sent, with their file URLs, in list order.
    std::vector<minutetrash::MinuteFilesToTrash> minutes;
    for (const auto &r : m_rows)
        if (m_selected.contains(r.id))
            minutes.push_back({r.id, r.urls});
    // The operation outlives the dialog: it ends on the model, which the window keeps.
    QPointer<TrashClipsDialogView> dialog(this);
    // A non-empty return means the model refused to start; the dialog shows the reason and stays
    // idle.
    const QString refused =
        minutetrash::startTrash(m_model, minutes, [dialog](const minutetrash::TrashOutcome &o) {
            if (dialog)
                dialog->finishTrash(o);
        });
    if (!refused.isEmpty()) {
        m_errorMessage = refused;
        showErrorAlert();
        return;
    }
    // Processing is set only after a successful start; refresh then disables the move button and
    // labels it Moving….
    m_isProcessing = true;
    refresh();
}

void TrashClipsDialogView::finishTrash(const minutetrash::TrashOutcome &outcome)
{
    if (!outcome.refused.isEmpty()) {
        // Nothing moved: the list stays, with the reason.
        m_isProcessing = false;
        m_errorMessage = outcome.refused;
        // The snapshot is reloaded even on refusal, so the recovery section matches what the store
        // now holds.
        m_pendingSnapshot = TrashUndoStore(m_model.environment().defaults).load(m_folder);
        refresh();
        showErrorAlert();
        emit operationFinished();
        return;
    }
    // Partial failures still complete the trash: the result page shows, and an alert carries the
    // failure message.
    if (!outcome.failures.isEmpty())
        m_errorMessage = minutetrash::trashErrorMessage(outcome.failures);
    m_isProcessing = false;
    m_trashedCount = int(outcome.trashedKeys.size());
    m_trashedKeys = outcome.trashedKeys;
    // Named by the numbers of the list the user chose from, before anything reloads it.
    m_trashedNumbers = minutetrash::segmentNumbersText(m_rows, m_trashedKeys);
    // The fresh snapshot lets the result page's recovery button act on what was just trashed.
    m_pendingSnapshot = TrashUndoStore(m_model.environment().defaults).load(m_folder);
    m_trashingComplete = true;
    refresh();
    showErrorAlert();
    emit operationFinished();
}

void TrashClipsDialogView::recoverAll()
{
    // Needs a snapshot and no recovery in progress, so repeated queued clicks return here.
    if (!m_pendingSnapshot || m_isRecovering)
        return;
    QPointer<TrashClipsDialogView> dialog(this);
    const QString refused = minutetrash::startRecovery(m_model, *m_pendingSnapshot,
                                                       [dialog](const minutetrash::RecoverOutcome &o) {
                                                           if (dialog)
                                                               dialog->finishRecovery(o);
                                                       });
    // A refused start shows the reason on both pages' error labels without entering the recovering
    // state.
    if (!refused.isEmpty()) {
        m_recoveryError = refused;
        refresh();
        return;
    }
    m_isRecovering = true;
    // A previous recovery error is cleared once a new recovery has started.
    m_recoveryError.reset();
    refresh();
}

void TrashClipsDialogView::finishRecovery(const minutetrash::RecoverOutcome &outcome)
{
    m_isRecovering = false;
    // The snapshot is reloaded whatever the outcome, so the recovery section shows what is still
    // recoverable.
    m_pendingSnapshot = TrashUndoStore(m_model.environment().defaults).load(m_folder);
    // If any file failed, the dialog returns to the list page with an error and stays open.
    if (!outcome.failedNames.isEmpty()) {
        m_recoveryError = minutetrash::recoveryErrorText(outcome.failedNames.size());
        m_trashingComplete = false;
        refresh();
        emit operationFinished();
        return;
    }
    refresh();
    emit operationFinished();
    // Full success closes the dialog through onDismiss, or through accept when none is set.
    if (onDismiss)
        onDismiss();
    else
        accept();
}
