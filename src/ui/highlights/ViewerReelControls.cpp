/*
 * Adds reel tools to a viewer window: a "Send to Highlights" toolbar button, and, when the window
 * was opened to edit a reel clip (m_edit), a save-back banner. The button is enabled only while
 * the view model has both an In and an Out point. Sending builds a ReelEditSnapshot of the
 * viewer's state, turns it into a clip or a refusal, and opens a popover holding a
 * SendToCompilationSheet. Save back turns the same snapshot into an updated clip, writes it to the
 * store and asks the window to dismiss. Once the view is ready, an edit's In and Out are applied,
 * and a seek to In is scheduled 0.6 s later.
 */
#include "ui/highlights/ViewerReelControls.h"

#include "highlights/CompilationStore.h"
#include "platform/UserDefaults.h"
#include "ui/common/SheetFit.h"
#include "ui/common/TintedIcons.h"
#include "ui/common/WindowAlert.h"
#include "ui/highlights/SendToCompilationSheet.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "platform/Scheduler.h"
#include "viewer/ViewerViewModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// Missing keys fall back to the given default.
bool viewerSwitch(const UserDefaults &defaults, const char *key, bool fallback)
{
    return defaults.boolValue(QString::fromLatin1(key)).value_or(fallback);
}
} // namespace

// Parented to the window, so the controls are deleted along with it.
ViewerReelControls::ViewerReelControls(ViewerWindow &window, CompilationStore &store, UserDefaults &defaults,
                                       std::optional<CompilationClipEdit> edit, Scheduler *scheduler)
    : QObject(&window), m_window(window), m_store(store), m_defaults(defaults), m_edit(std::move(edit)),
      m_scheduler(scheduler ? scheduler : &Scheduler::qt())
{
    m_send = new QToolButton(&window);
    m_send->setObjectName(QStringLiteral("sendToHighlights"));
    m_send->setText(QStringLiteral("Send to Highlights"));
    m_send->setIcon(tintedicons::icon(QStringLiteral("film.stack.fill"), QColor(230, 230, 230), 14));
    m_send->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_send, &QToolButton::clicked, this, &ViewerReelControls::openSendPopover);
    // Without a trailing toolbar area the button is created but not placed in any layout.
    if (QWidget *trailing = window.toolbarTrailing())
        trailing->layout()->addWidget(m_send);

    if (m_edit) {
        m_banner = new QFrame(&window);
        m_banner->setObjectName(QStringLiteral("saveBackBanner"));
        m_banner->setStyleSheet(QStringLiteral(
            "#saveBackBanner { background: rgba(60,60,60,230); border-bottom: 1px solid rgba(0,0,0,120); }"));
        auto *row = new QHBoxLayout(m_banner);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        auto *icon = new QLabel(m_banner);
        icon->setPixmap(
            tintedicons::icon(QStringLiteral("film.stack"), QColor(170, 170, 170), 14).pixmap(18, 14));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *reel = new QLabel(m_edit->compilationName, m_banner);
        reel->setTextFormat(Qt::PlainText);
        reel->setStyleSheet(QStringLiteral("color: #aaaaaa; font-size: 10px;"));
        auto *clip = new QLabel(m_edit->compilationClip.displayName(), m_banner);
        clip->setTextFormat(Qt::PlainText);
        clip->setStyleSheet(QStringLiteral("color: #e6e6e6; font-size: 11px; font-weight: 500;"));
        texts->addWidget(reel);
        texts->addWidget(clip);
        row->addLayout(texts);
        row->addStretch();
        auto *hint = new QLabel(QStringLiteral("Double-click to set range, then save back"), m_banner);
        hint->setStyleSheet(QStringLiteral("color: #808080; font-size: 10px;"));
        row->addWidget(hint);
        auto *save = new QPushButton(QStringLiteral("Save Back"), m_banner);
        save->setObjectName(QStringLiteral("saveBack"));
        save->setStyleSheet(
            QStringLiteral("QPushButton { background: #e8821e; color: white; border-radius: 5px; "
                           "padding: 3px 10px; }"));
        connect(save, &QPushButton::clicked, this, &ViewerReelControls::saveBackAndDismiss);
        row->addWidget(save);
        // The window's layout must be a QVBoxLayout for this cast and the insert below.
        auto *layout = static_cast<QVBoxLayout *>(window.layout());
        // Below the event header's toolbar when there is one, above the cameras.
        layout->insertWidget(window.toolbarTrailing() ? 1 : 0, m_banner);
    }
    connect(&window, &ViewerWindow::viewReady, this, &ViewerReelControls::viewReady);
    // If the view already exists, the setup runs now rather than waiting for viewReady.
    if (window.view())
        viewReady();
    syncButton();
}

ViewerReelControls::~ViewerReelControls()
{
    // A seek still pending would otherwise run its callback on a destroyed object.
    if (m_seekTask)
        m_scheduler->cancel(m_seekTask);
}

void ViewerReelControls::viewReady()
{
    ViewerView *view = m_window.view();
    if (!view)
        return;
    ViewerViewModel &model = view->viewModel();
    connect(&model, &ViewerViewModel::inPointChanged, this, &ViewerReelControls::syncButton);
    connect(&model, &ViewerViewModel::outPointChanged, this, &ViewerReelControls::syncButton);
    if (m_edit) {
        // The clip's seconds are converted at timescale 600, then mapped onto the model's
        // timeline.
        const MediaTime in =
            model.timelineTime(MediaTime::fromSeconds(m_edit->compilationClip.inSeconds, 600));
        const MediaTime out =
            model.timelineTime(MediaTime::fromSeconds(m_edit->compilationClip.outSeconds, 600));
        model.setInPoint(in);
        model.setOutPoint(out);
        // The view may be gone within the 0.6 s; the guard turns the seek into a no-op then.
        QPointer<ViewerView> guard(view);
        m_seekTask = m_scheduler->schedule(0.6, [this, guard, in] {
            // Cleared first, so the destructor won't cancel a task that has already run.
            m_seekTask = 0;
            if (guard)
                guard->viewModel().seek(in);
        });
    }
    syncButton();
}

void ViewerReelControls::syncButton()
{
    ViewerView *view = m_window.view();
    // Both points must be set; one alone leaves the button disabled.
    const bool both = view && view->viewModel().inPoint() && view->viewModel().outPoint();
    m_send->setEnabled(both);
    m_send->setToolTip(both ? QStringLiteral("Send In\u2192Out to Highlights")
                            : QStringLiteral("Set In and Out points first"));
}

std::optional<ReelEditSnapshot> ViewerReelControls::snapshot() const
{
    ViewerView *view = m_window.view();
    if (!view)
        return std::nullopt;
    ViewerViewModel &model = view->viewModel();
    ReelEditSnapshot s;
    s.edit = model.editState();
    s.activeCameraLabel = model.activeCameraLabel();
    // Empty slots are kept as nullopt, so positions, and therefore activeLUTIndex, still line up.
    for (const std::optional<LUTData> &slot : model.lutState().lutSlots()) {
        if (slot)
            s.lutSlots.push_back(LUTStoredState::Slot{slot->name, slot->filePath, slot->dimension});
        else
            s.lutSlots.push_back(std::nullopt);
    }
    s.activeLUTIndex = model.lutState().activeLUTIndex();
    s.lutIntensity = model.lutState().lutIntensity();
    s.lutBypassed = viewerSwitch(m_defaults, "lutBypassed", false);
    s.hasFSD = model.hasFSD();
    s.hasAutopilotTier = model.hasAutopilotTier();
    const ClipModel clip = m_window.currentClip();
    // An empty clip id falls back to the model's folder URL.
    s.eventFolderPath = clip.id.isEmpty() ? model.folderURL() : clip.id;
    s.eventName = clip.name;
    if (const auto start = view->eventStartDate())
        s.eventStartUnixTime = start->toMSecsSinceEpoch() / 1000.0;
    s.showTelemetryBar = viewerSwitch(m_defaults, "showTelemetryBar", true);
    s.showGMeter = viewerSwitch(m_defaults, "showGMeter", true);
    s.showZBounce = viewerSwitch(m_defaults, "showZBounce", true);
    s.showEnergyBar = viewerSwitch(m_defaults, "showEnergyBar", true);
    s.showTimestamp = viewerSwitch(m_defaults, "showTimestamp", true);
    s.showMap = viewerSwitch(m_defaults, "showMap", true);
    s.showHUD = viewerSwitch(m_defaults, "showHUD", false);
    return s;
}

void ViewerReelControls::refuse(const QString &title, const QString &message)
{
    // Only one refusal alert is open at a time; an earlier one is closed first.
    if (m_refusal)
        m_refusal->close();
    m_refusal = windowAlert(&m_window, title, message);
    m_refusal->open();
}

void ViewerReelControls::openSendPopover()
{
    const std::optional<ReelEditSnapshot> now = snapshot();
    // Repeats the button's enabled rule, so a call without both points does nothing.
    if (!now || !now->edit.inPoint || !now->edit.outPoint)
        return;
    const CompilationClip clip = reelclipbuild::clipForSend(*now);
    if (const auto refusal = reelclipbuild::sendRefusal(*now)) {
        refuse(QStringLiteral("Cannot Send to Highlights"), *refusal);
        return;
    }
    // Only one popover exists at a time; closing the old one deletes it through WA_DeleteOnClose.
    if (m_popover)
        m_popover->close();
    // Qt::Popup closes on an outside click, and WA_DeleteOnClose then deletes the popover along
    // with the sheet inside it.
    m_popover = new QFrame(&m_window, Qt::Popup);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(0, 0, 0, 0);
    m_sheet = new SendToCompilationSheet(m_store, clip, m_popover);
    layout->addWidget(m_sheet);
    // The sheet finishing, stored or not, closes the popover.
    connect(m_sheet, &SendToCompilationSheet::dismissed, m_popover, &QWidget::close);
    sheetfit::sizeToContent(m_popover);
    // Anchored at the bottom centre of the button; the popover is centred under it, 4 px below.
    const QPoint anchor = m_send->mapToGlobal(QPoint(m_send->width() / 2, m_send->height()));
    sheetfit::moveOnScreen(m_popover, QPoint(anchor.x() - m_popover->width() / 2, anchor.y() + 4), m_send);
    // The view's flag stays true while the popover exists and is cleared when the popover is
    // destroyed.
    if (ViewerView *view = m_window.view())
        view->showSendToCompilation = true;
    connect(m_popover, &QObject::destroyed, this, [this] {
        if (ViewerView *view = m_window.view())
            view->showSendToCompilation = false;
    });
    m_popover->show();
    // The name field when the form opens (its proposal selected, so typing replaces it).
    if (m_sheet->showsForm()) {
        m_sheet->nameField()->setFocus(Qt::PopupFocusReason);
        m_sheet->nameField()->selectAll();
    } else {
        m_sheet->setFocus();
    }
}

void ViewerReelControls::saveBackAndDismiss()
{
    if (!m_edit)
        return;
    const std::optional<ReelEditSnapshot> now = snapshot();
    if (!now)
        return;
    const reelclipbuild::SaveBackResult result =
        reelclipbuild::clipForSaveBack(*now, m_edit->compilationClip);
    // A refusal shows an alert and leaves both the store and the window as they are.
    if (result.refusal) {
        refuse(QStringLiteral("Cannot Save Back"), *result.refusal);
        return;
    }
    // The clip's LUT is the viewer's live panel state: the viewer's own store writes it for the
    // event now (a state without a LUT leaves the event's stored state as it is).
    if (result.clip->lutState)
        m_window.view()->viewModel().flushPendingSaves();
    // The update is stored under the reel being edited, and only then is the window asked to go.
    m_store.updateClip(*result.clip, m_edit->compilationID);
    emit m_window.dismissRequested();
}
