/*
 * Builds the highlight reel editor screen and keeps it in step with its controller. The
 * constructor lays out a toolbar and a two-page stack: the empty state, or a header row over a
 * scrolling clip list. It then connects the controller's change signals to sync. Each sync copies
 * the controller's compilation and flags into the toolbar and header widgets, then runs the sync
 * helpers in turn. These open or close the alerts, rename popover, preview sheet, strobe card,
 * export sheet and finished notice, each held through a QPointer and made at most once while its
 * state lasts. The frame cache feeds both the clip list and the strobe card.
 */
#include "ui/highlights/CompilationView.h"

#include "highlights/CompilationStore.h"
#include "library/LibraryDefaults.h"
#include "platform/AppPools.h"
#include "ui/common/Contrast.h"
#include "ui/common/SheetFit.h"
#include "ui/common/TintedIcons.h"
#include "ui/common/WindowAlert.h"
#include "ui/export/ExportFinishedNotice.h"
#include "ui/highlights/ReelClipFrameCache.h"
#include "ui/highlights/ReelClipListView.h"
#include "ui/highlights/ReelEditorText.h"
#include "ui/highlights/ReelPreviewSheet.h"
#include "ui/highlights/ReelStrobeCard.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// The window's text colour at `alpha`, as far off the window's colour as text must be: the
// lesser texts and glyphs of the editor read on any palette.
QColor reelViewTone(const QWidget *w, double alpha)
{
    // Starts from the window's text colour with its alpha lowered, then has contrast::readable
    // check it against the window background colour.
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(alpha);
    return contrast::readable(c, w->palette().color(QPalette::Window));
}

// The font is the label's default size times `scale`, so 0.75 makes a 10 pt default into 7.5 pt.
// The parent's palette is read for the colour, so `parent` must not be null.
QLabel *reelViewLabel(const QString &text, QWidget *parent, double scale, bool bold, double alpha)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so a status or percent string is shown as typed, with any markup left unparsed.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, reelViewTone(parent, alpha));
    label->setPalette(p);
    return label;
}

// The editor's "Show in Files" of a finished export: the given one, else the file manager
// with the alert over the editor's window when nothing can show the file.
CompilationEditorController::Dependencies withReveal(CompilationEditorController::Dependencies deps,
                                                     CompilationView *view)
{
    // Fills in `reveal` only when the caller gave none. The view is held as a QPointer, so if the
    // view is gone by the time the export finishes, the alert gets no parent window. The file
    // manager is copied into the closure at this point.
    if (!deps.reveal)
        deps.reveal = [view = QPointer<CompilationView>(view),
                       fileManager = deps.fileManager](const QString &file) {
            exportfinishednotice::showInFiles(view ? view->window() : nullptr, file, fileManager);
        };
    return deps;
}

} // namespace

// The `m_frames` initializer reads `m_controller->pools()`. This works only because `m_controller`
// is declared before `m_frames` in the class, so it is built first. `this` reaches withReveal
// before the widget is built, but it is only stored there for later use.
CompilationView::CompilationView(CompilationStore &store, const QUuid &compilationID, UserDefaults &defaults,
                                 AppPools &pools, CompilationEditorController::Dependencies dependencies,
                                 QWidget *parent, std::unique_ptr<ReelClipFrameCache> frames)
    : QWidget(parent), m_controller(std::make_unique<CompilationEditorController>(
                           store, compilationID, defaults, pools, withReveal(std::move(dependencies), this))),
      m_frames(frames ? std::move(frames)
                      : std::make_unique<ReelClipFrameCache>(
                            m_controller->pools().reelFrames(), ReelClipFrameCache::ThumbnailLoader(),
                            ReelClipFrameCache::StrobeLoader(),
                            // Read from the defaults here; resolved on the loaders' workers.
                            [bookmarks = librarydefaults::rootBookmarks(defaults)] {
                                return bookmarks.searchRoots(FolderBookmark::systemVolumes());
                            }))
{
    // The title is set empty, so the window shows no reel name.
    setWindowTitle(QString());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("reelToolbar"));
    buildToolbar(bar);
    layout->addWidget(bar);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    layout->addWidget(line);

    // Page order matters: sync and showsEmptyState treat index 0 as the empty state and index 1 as
    // the clip list.
    m_content = new QStackedWidget(this);
    // Page 0: the empty state.
    auto *empty = new QWidget(m_content);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch();
    auto *icon = new QLabel(empty);
    // The glyph is tinted at 0.6 of the text tone, the same as the hint below, and drawn into a 72
    // by 52 pixmap.
    icon->setPixmap(
        tintedicons::icon(QStringLiteral("film.stack"), reelViewTone(this, 0.6), 52).pixmap(72, 52));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto *title = reelViewLabel(QStringLiteral("No clips yet"), empty, 1.4, true, 1.0);
    title->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(title);
    auto *hint = reelViewLabel(QStringLiteral("Open an event, mark In and Out points, then click\n\"Send to "
                                              "Highlights\" in the toolbar."),
                               empty, 0.95, false, 0.6);
    hint->setAlignment(Qt::AlignCenter);
    hint->setMaximumWidth(320);
    emptyLayout->addWidget(hint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_content->addWidget(empty);

    // Page 1: ALL CLIPS and the list.
    auto *clips = new QWidget(m_content);
    auto *clipsLayout = new QVBoxLayout(clips);
    clipsLayout->setContentsMargins(0, 0, 0, 0);
    clipsLayout->setSpacing(0);
    auto *header = new QWidget(clips);
    buildHeaderRow(header);
    clipsLayout->addWidget(header);
    auto *divider = new QFrame(clips);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    clipsLayout->addWidget(divider);
    m_scroll = new QScrollArea(clips);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With the vertical bar always shown, the list's width does not change when the clips start to
    // overflow.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The list is made without a parent. setWidget hands it to the scroll area. It keeps
    // references to the controller and the frame cache, both owned by this view, so both outlive
    // it.
    m_list = new ReelClipListView(*m_controller, *m_frames);
    m_scroll->setWidget(m_list);
    clipsLayout->addWidget(m_scroll, 1);
    m_content->addWidget(clips);
    layout->addWidget(m_content, 1);

    // Any change to the controller runs a full sync.
    connect(m_controller.get(), &CompilationEditorController::changed, this, &CompilationView::sync);
    // When the reel itself changes, the list is rebuilt before sync. This way sync's repaint and
    // syncStrobe's thumbnailRect see the new rows.
    connect(m_controller.get(), &CompilationEditorController::reelChanged, this, [this] {
        m_list->rebuild();
        sync();
    });
    connect(m_controller.get(), &CompilationEditorController::openClipRequested, this,
            &CompilationView::openClipRequested);
    // The cache reports loads for any clip. Only the clip the card is showing now passes its
    // frames on, each time with a higher serial.
    connect(m_frames.get(), &ReelClipFrameCache::strobeChanged, this, [this](const QUuid &id) {
        if (m_strobe && id == m_strobeClip)
            m_strobe->setFrames(m_frames->strobeFrames(id), ++m_strobeSerial);
    });
    // The first sync picks the page and fills the widgets before the view is first shown.
    sync();
}

// The transient windows are deleted before the member destructors run, so they go before the
// controller and frame cache they are connected to. A QPointer that has already cleared yields
// null, and deleting null does nothing. The notice is parented to the top-level window rather than
// to this view, so it must be deleted here.
CompilationView::~CompilationView()
{
    delete m_previewSheet;
    delete m_strobe;
    delete m_exportSheet;
    delete m_exportNotice;
}

// Equal stretches on both sides of the name, divider and trash group centre it. The preview, badge
// and export controls then sit at the right end. The buttons are kept in fields so sync can update
// them.
void CompilationView::buildToolbar(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addStretch(1);

    // The reel header: name (rename), a divider, delete.
    auto *name = new QToolButton(bar);
    name->setAutoRaise(true);
    name->setObjectName(QStringLiteral("reelName"));
    name->setToolTip(QStringLiteral("Click to rename"));
    QFont headline = name->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    name->setFont(headline);
    name->setStyleSheet(QStringLiteral("QToolButton { padding: 5px 12px; }"));
    // Clicking only starts the rename in the controller. The popover appears when the resulting
    // change reaches syncRename.
    connect(name, &QToolButton::clicked, m_controller.get(), &CompilationEditorController::beginRename);
    m_nameButton = name;
    row->addWidget(name);
    auto *divider = new QFrame(bar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    row->addWidget(divider);
    auto *trash = new QToolButton(bar);
    trash->setAutoRaise(true);
    trash->setObjectName(QStringLiteral("reelDelete"));
    // In the full text colour: its hairline strokes at 13 px leave no pixel of a lesser tone
    // readable.
    trash->setIcon(tintedicons::icon(QStringLiteral("trash"), reelViewTone(this, 1.0), 13));
    trash->setToolTip(QStringLiteral("Delete highlight reel"));
    // Deletion goes straight to the controller, and no confirmation is asked here.
    connect(trash, &QToolButton::clicked, m_controller.get(), &CompilationEditorController::deleteReel);
    m_deleteButton = trash;
    row->addWidget(trash);
    row->addStretch(1);

    auto *preview = new QToolButton(bar);
    preview->setObjectName(QStringLiteral("reelPreview"));
    preview->setText(QStringLiteral("Preview"));
    preview->setIcon(
        tintedicons::icon(QStringLiteral("play.circle"), palette().color(QPalette::WindowText), 14));
    preview->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    preview->setToolTip(QStringLiteral("Preview highlight reel"));
    connect(preview, &QToolButton::clicked, m_controller.get(), &CompilationEditorController::startPreview);
    m_previewButton = preview;
    row->addWidget(preview);
    // This label takes the preview button's place while a preview builds, and sync shows exactly
    // one of the two.
    m_previewBusy = reelViewLabel(QStringLiteral("Building\u2026"), bar, 0.85, false, 0.6);
    m_previewBusy->setObjectName(QStringLiteral("reelPreviewBusy"));
    row->addWidget(m_previewBusy);

    auto *badge = new QToolButton(bar);
    badge->setObjectName(QStringLiteral("reelBadge"));
    badge->setAutoRaise(true);
    // The badge's icon, tooltip and enabled state are all set in sync from the controller's
    // burnLogo flag.
    connect(badge, &QToolButton::clicked, m_controller.get(), &CompilationEditorController::toggleBurnLogo);
    m_badgeButton = badge;
    row->addWidget(badge);

    auto *exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("reelExport"));
    exportButton->setText(QStringLiteral("Export"));
    exportButton->setIcon(
        tintedicons::icon(QStringLiteral("square.and.arrow.up"), palette().color(QPalette::WindowText), 14));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The isExporting test means a click arriving during an export does not start a second one.
    connect(exportButton, &QToolButton::clicked, this, [this] {
        if (!m_controller->isExporting())
            m_controller->exportCompilation();
    });
    m_exportButton = exportButton;
    row->addWidget(exportButton);
    m_exportProgressBox = new QWidget(bar);
    auto *progress = new QHBoxLayout(m_exportProgressBox);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_exportBar = new QProgressBar(m_exportProgressBox);
    // A 0 to 1000 range gives per-mille steps. sync sets progress times 1000, so 0.4567 becomes
    // 456.
    m_exportBar->setRange(0, 1000);
    m_exportBar->setTextVisible(false);
    m_exportBar->setFixedWidth(60);
    m_exportBar->setMaximumHeight(6);
    // The fixed width stops the bar from moving as the percent text grows, for example from "9%"
    // to "100%".
    m_exportPercent = reelViewLabel(QString(), m_exportProgressBox, 0.75, false, 0.6);
    m_exportPercent->setFixedWidth(34);
    m_exportPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_exportStatus = reelViewLabel(QString(), m_exportProgressBox, 0.75, false, 0.6);
    progress->addWidget(m_exportBar);
    progress->addWidget(m_exportPercent);
    progress->addWidget(m_exportStatus);
    row->addWidget(m_exportProgressBox);
}

void CompilationView::buildHeaderRow(QWidget *header)
{
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 6, 20, 6);
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(reelViewLabel(QStringLiteral("ALL CLIPS"), header, 0.75, true, 0.4));
    m_bulkPicker = new QComboBox(header);
    m_bulkPicker->setObjectName(QStringLiteral("bulkTransition"));
    // Each entry stores its enum value as item data. sync finds entries with findData, so the
    // combo's order does not have to match the enum's numbers.
    for (ClipTransition::Case t : ClipTransition::allCases())
        m_bulkPicker->addItem(
            tintedicons::icon(reeleditortext::transitionSymbol(t), palette().color(QPalette::WindowText), 12),
            reeleditortext::transitionLabel(t), int(t));
    // `activated` fires only on a user's choice, not on sync's own setCurrentIndex, so updating
    // the picker in sync does not send a change back to the controller.
    connect(m_bulkPicker, &QComboBox::activated, this, [this](int index) {
        m_controller->setBulkTransition(ClipTransition::Case(m_bulkPicker->itemData(index).toInt()));
    });
    row->addWidget(m_bulkPicker);
    m_bulkDuration = new QWidget(header);
    auto *duration = new QHBoxLayout(m_bulkDuration);
    duration->setContentsMargins(0, 0, 0, 0);
    duration->setSpacing(3);
    m_bulkFrames = reelViewLabel(QString(), m_bulkDuration, 0.75, false, 0.6);
    m_bulkFrames->setFixedWidth(28);
    m_bulkFrames->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    duration->addWidget(m_bulkFrames);
    auto *down = new QToolButton(m_bulkDuration);
    down->setObjectName(QStringLiteral("bulkStepDown"));
    down->setText(QStringLiteral("\u2212"));
    down->setFixedSize(18, 18);
    auto *up = new QToolButton(m_bulkDuration);
    up->setObjectName(QStringLiteral("bulkStepUp"));
    up->setText(QStringLiteral("+"));
    up->setFixedSize(18, 18);
    // Each step adds or takes one kDurationStep from the controller's current value. The view does
    // no bounds check, so any limit is up to the controller.
    connect(down, &QToolButton::clicked, this, [this] {
        m_controller->setBulkTransitionDuration(m_controller->bulkTransitionDuration() -
                                                reeleditortext::kDurationStep);
    });
    connect(up, &QToolButton::clicked, this, [this] {
        m_controller->setBulkTransitionDuration(m_controller->bulkTransitionDuration() +
                                                reeleditortext::kDurationStep);
    });
    duration->addWidget(down);
    duration->addWidget(up);
    row->addWidget(m_bulkDuration);
    m_applyAll = new QPushButton(QStringLiteral("Apply to all"), header);
    m_applyAll->setObjectName(QStringLiteral("applyToAll"));
    QFont small = m_applyAll->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    m_applyAll->setFont(small);
    // sync enables this button only when the reel has two or more clips.
    connect(m_applyAll, &QPushButton::clicked, m_controller.get(), &CompilationEditorController::applyToAll);
    row->addWidget(m_applyAll);
}

// Page 0 is the empty-state page added first in the constructor.
bool CompilationView::showsEmptyState() const
{
    return m_content->currentIndex() == 0;
}

// Returns the name sync last applied, not a fresh read from the controller.
QString CompilationView::headerName() const
{
    return m_shownName;
}

void CompilationView::sync()
{
    CompilationEditorController &c = *m_controller;
    // A single copy of the compilation is read so every widget in this pass sees the same reel.
    const Compilation reel = c.compilation();
    const bool hasClips = !reel.clips.empty();
    // The button text is reset only when the name actually changed. The name goes through
    // verbatimMenuText before it is shown.
    if (m_shownName != reel.name) {
        m_shownName = reel.name;
        m_nameButton->setText(reeleditortext::verbatimMenuText(reel.name));
    }
    // A reel with one or more clips shows the list; an empty one shows the empty state.
    m_content->setCurrentIndex(hasClips ? 1 : 0);

    m_previewButton->setVisible(!c.isPreviewLoading());
    m_previewButton->setEnabled(hasClips);
    m_previewBusy->setVisible(c.isPreviewLoading());
    const bool logo = c.burnLogo();
    // When on, the icon is a filled seal in the highlight colour, made readable on the window.
    // When off, it is an outline at 0.6 tone.
    tintedicons::setIcon(m_badgeButton,
                         tintedicons::icon(logo ? QStringLiteral("seal.fill") : QStringLiteral("seal"),
                                           logo ? contrast::readable(palette().color(QPalette::Highlight),
                                                                     palette().color(QPalette::Window))
                                                : reelViewTone(this, 0.6),
                                           15));
    m_badgeButton->setToolTip(logo ? QStringLiteral("Vantorel Pro badge: On (will appear in export)")
                                   : QStringLiteral("Vantorel Pro badge: Off"));
    m_badgeButton->setEnabled(hasClips);
    const bool exporting = c.isExporting();
    m_exportButton->setVisible(!exporting);
    m_exportButton->setEnabled(hasClips);
    m_exportButton->setToolTip(QStringLiteral("Export highlight reel to MP4"));
    m_exportProgressBox->setVisible(exporting);
    // The bar, percent and status are refreshed only while exporting. At other times the box is
    // hidden, so stale values are never seen.
    if (exporting) {
        m_exportBar->setValue(int(c.exportProgress() * 1000));
        m_exportPercent->setText(reeleditortext::percentText(c.exportProgress()));
        m_exportStatus->setText(c.exportStatusText());
        // With empty status text, the label is hidden so it takes no space in the row.
        m_exportStatus->setVisible(!c.exportStatusText().isEmpty());
    }

    const ClipTransition bulk = c.bulkTransition();
    // findData returns -1 when no entry holds the value. The index is set only when it differs,
    // which avoids needless signals and repaints.
    const int bulkIndex = m_bulkPicker->findData(int(bulk));
    if (m_bulkPicker->currentIndex() != bulkIndex)
        m_bulkPicker->setCurrentIndex(bulkIndex);
    // A cut has no duration, so the frame stepper is hidden for it.
    m_bulkDuration->setVisible(bulk != ClipTransition::cut);
    m_bulkFrames->setText(reeleditortext::frameText(c.bulkTransitionDuration()));
    m_applyAll->setEnabled(reel.clips.size() >= 2);

    // Only a repaint here; rows are rebuilt only on reelChanged.
    m_list->update();
    syncAlerts();
    syncRename();
    syncPreview();
    syncStrobe();
    syncExportSheet();
    syncExportNotice();
}

void CompilationView::syncAlerts()
{
    CompilationEditorController &c = *m_controller;
    // An alert is made only while the controller holds a message and no box is up, so repeated
    // syncs do not stack boxes. Closing the box clears the controller's message, which comes back
    // here as a change.
    if (c.exportError() && !m_exportAlert) {
        m_exportAlert = windowAlert(this, QStringLiteral("Export Failed"), *c.exportError());
        connect(m_exportAlert, &QMessageBox::finished, m_controller.get(),
                &CompilationEditorController::clearExportError);
        m_exportAlert->open();
    }
    if (c.duplicateAlertMessage() && !m_duplicateAlert) {
        m_duplicateAlert =
            windowAlert(this, QStringLiteral("Clip Already Present"), *c.duplicateAlertMessage());
        connect(m_duplicateAlert, &QMessageBox::finished, m_controller.get(),
                &CompilationEditorController::clearDuplicateAlert);
        m_duplicateAlert->open();
    }
}

void CompilationView::syncRename()
{
    CompilationEditorController &c = *m_controller;
    // When the controller is no longer renaming, the popover is hidden and queued for deletion.
    // Hiding sends no Close event, so eventFilter does not cancel a second time.
    if (!c.isRenaming()) {
        if (m_renamePopover) {
            m_renamePopover->hide();
            m_renamePopover->deleteLater();
        }
        return;
    }
    if (m_renamePopover)
        return;
    // As a Qt::Popup, the frame closes on a click outside it. WA_DeleteOnClose then destroys it,
    // and the QPointer clears.
    m_renamePopover = new QFrame(this, Qt::Popup);
    m_renamePopover->setAttribute(Qt::WA_DeleteOnClose);
    m_renamePopover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(m_renamePopover);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Rename Highlight Reel"), m_renamePopover);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    // The field starts with the controller's rename text. Only user edits (textEdited) are sent
    // back, one call per change.
    m_renameField = new QLineEdit(c.renameText(), m_renamePopover);
    m_renameField->setPlaceholderText(QStringLiteral("Name"));
    m_renameField->setFixedWidth(220);
    connect(m_renameField, &QLineEdit::textEdited, m_controller.get(),
            &CompilationEditorController::setRenameText);
    connect(m_renameField, &QLineEdit::returnPressed, m_controller.get(),
            &CompilationEditorController::commitRename);
    layout->addWidget(m_renameField, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_renamePopover);
    cancel->setAutoDefault(false);
    auto *rename = new QPushButton(QStringLiteral("Rename"), m_renamePopover);
    // Rename is the default button and Cancel is not auto-default, so Enter commits the rename
    // rather than cancelling it.
    rename->setDefault(true);
    connect(cancel, &QPushButton::clicked, m_controller.get(), &CompilationEditorController::cancelRename);
    connect(rename, &QPushButton::clicked, m_controller.get(), &CompilationEditorController::commitRename);
    buttons->addWidget(cancel);
    buttons->addWidget(rename);
    layout->addLayout(buttons);
    // A click outside or Esc closes the popover without a change (eventFilter). Told when it
    // closes, not when it is destroyed: by then it is no QFrame any more, and the change would
    // come back here to hide and delete it again.
    m_renamePopover->installEventFilter(this);
    sheetfit::sizeToContent(m_renamePopover);
    // The anchor is the bottom centre of the name button. For example, a button at global (100,
    // 20) that is 80 by 30 gives an anchor of (140, 50). A 252-wide popover is then asked to go at
    // (14, 54) before being kept on screen.
    const QPoint anchor =
        m_nameButton->mapToGlobal(QPoint(m_nameButton->width() / 2, m_nameButton->height()));
    sheetfit::moveOnScreen(m_renamePopover, QPoint(anchor.x() - m_renamePopover->width() / 2, anchor.y() + 4),
                           m_nameButton);
    m_renamePopover->show();
    m_renameField->setFocus();
    m_renameField->selectAll();
}

// A Close on the popover while the controller is still renaming means it was dismissed by a click
// outside or by Esc, so the rename is cancelled. After a commit or cancel, the controller is no
// longer renaming and the close passes through.
bool CompilationView::eventFilter(QObject *watched, QEvent *event)
{
    // Only a popover that is still whole gets a close event; the test comes first.
    if (event->type() == QEvent::Close && watched == m_renamePopover && m_controller->isRenaming())
        m_controller->cancelRename();
    // Events are only watched, never consumed.
    return QWidget::eventFilter(watched, event);
}

void CompilationView::syncPreview()
{
    CompilationEditorController &c = *m_controller;
    // The sheet is built once, when the preview is both requested and ready. With no primary
    // screen, no width is passed and previewDisplaySize works without one.
    if (c.showPreview() && c.previewResult() && !m_previewSheet) {
        std::optional<double> screenWidth;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            screenWidth = screen->availableGeometry().width();
        const QSizeF size = reeleditortext::previewDisplaySize(QSizeF(c.previewNativeSize()), screenWidth);
        m_previewSheet = new ReelPreviewSheet(*c.previewResult(), size, c.pools().general(), this);
        // The sheet is sized to fit the room sheetfit finds for this view before it opens.
        m_previewSheet->fitInto(sheetfit::room(this));
        m_previewSheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_previewSheet, &ReelPreviewSheet::closed, m_controller.get(),
                &CompilationEditorController::previewClosed);
        m_previewSheet->open();
    }
    // When the controller stops showing the preview, reject closes the sheet and WA_DeleteOnClose
    // destroys it. A close by the user instead reaches the controller through the closed signal.
    if (!c.showPreview() && m_previewSheet)
        m_previewSheet->reject();
}

void CompilationView::syncStrobe()
{
    const std::optional<QUuid> hovering = m_controller->hoveringClipID();
    // With no clip hovered, the card is queued for deletion and the tracked clip is reset, so the
    // next hover always builds a new card.
    if (!hovering) {
        if (m_strobe)
            m_strobe->deleteLater();
        m_strobe = nullptr;
        m_strobeClip = QUuid();
        return;
    }
    // Hovering the same clip keeps the current card where it is.
    if (m_strobe && m_strobeClip == *hovering)
        return;
    if (m_strobe)
        m_strobe->deleteLater();
    m_strobeClip = *hovering;
    // A new card is made for each new clip. It is placed from the list thumbnail's rectangle
    // mapped to global coordinates. If the list has no screen, an empty area is passed.
    m_strobe = new ReelStrobeCard(this);
    const QRect thumb = m_list->thumbnailRect(*hovering);
    const QRect thumbOnScreen(m_list->mapToGlobal(thumb.topLeft()), thumb.size());
    QRect area;
    if (QScreen *screen = m_list->screen())
        area = screen->availableGeometry();
    m_strobe->move(reeleditortext::strobeCardPosition(thumbOnScreen, m_strobe->size(), area));
    // Whatever frames are cached show at once, under a new serial. The request below may load
    // more, and the strobeChanged handler then sends those with a later serial.
    m_strobe->setFrames(m_frames->strobeFrames(*hovering), ++m_strobeSerial);
    m_strobe->show();
    // The hovered id is looked up in the reel. An id with no matching clip requests nothing.
    for (const CompilationClip &clip : m_controller->compilation().clips)
        if (clip.id == *hovering)
            m_frames->requestStrobe(clip);
}

void CompilationView::syncExportSheet()
{
    CompilationEditorController &c = *m_controller;
    // When the export ends, the sheet is finished, queued for deletion and its pointer cleared at
    // once, so the next export makes a fresh sheet.
    if (!c.isExporting()) {
        if (m_exportSheet) {
            m_exportSheet->finish();
            m_exportSheet->deleteLater();
            m_exportSheet = nullptr;
        }
        return;
    }
    if (!m_exportSheet) {
        m_exportSheet = new ReelExportSheet(c.compilation().name, this);
        connect(m_exportSheet, &ReelExportSheet::cancelRequested, m_controller.get(),
                &CompilationEditorController::cancelExport);
    }
    // Called on every sync while exporting, so the sheet follows each change to progress, status
    // and the cancelling flag.
    m_exportSheet->present(c.exportProgress(), c.exportStatusText(), c.isCancellingExport());
}

void CompilationView::syncExportNotice()
{
    CompilationEditorController &c = *m_controller;
    // The notice opens once per exported file. Its callback sends the user's choice to the
    // controller, either revealing the file or dismissing the notice.
    if (c.exportedFile() && !m_exportNotice) {
        m_exportNotice =
            exportfinishednotice::open(window(), *c.exportedFile(), QString(), m_controller.get(),
                                       [c = m_controller.get()](bool showInFiles) {
                                           if (showInFiles)
                                               c->showExportedFileInFiles();
                                           else
                                               c->dismissExportNotice();
                                       });
    } else if (!c.exportedFile() && m_exportNotice) {
        // The field is cleared before done(), so any sync reached while the box closes finds no
        // notice and does not close it again.
        QMessageBox *notice = m_exportNotice;
        m_exportNotice = nullptr;
        notice->done(QMessageBox::Ok);
    }
}
