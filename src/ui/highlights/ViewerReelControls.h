#pragma once

#ifndef Q_MOC_RUN
#include "highlights/CompilationClipEdit.h"
#include "highlights/ReelClipFromEdit.h"
#include "ui/highlights/SendToCompilationSheet.h"
#endif

#include <QObject>
#include <QPointer>

#include <optional>

class CompilationStore;
class QFrame;
class QMessageBox;
class QToolButton;
class QWidget;
class SendToCompilationSheet;
class UserDefaults;
class Scheduler;
class ViewerWindow;

// The event viewer's two reel controls: the "Send to Highlights" button (right of the event
// header) with its popover, and, for a reel clip opened from the editor, the "Save Back" banner
// above the cameras. Both build the clip from a snapshot of the viewer taken at that moment
// (reelclipbuild). A range whose Out is not after its In is refused with a message: the
// popover does not open and Save Back neither writes nor closes the viewer.
//
// A viewer opened on a reel clip moves In and Out to the clip's range once its view is ready
// and the playhead to In 0.6 s later. Owned by the window (a child object); GUI thread only;
// the store and the defaults must outlive it.
class ViewerReelControls : public QObject
{
    Q_OBJECT

  public:
    ViewerReelControls(ViewerWindow &window, CompilationStore &store, UserDefaults &defaults,
                       std::optional<CompilationClipEdit> edit, Scheduler *scheduler = nullptr);
    ~ViewerReelControls() override;

    QToolButton *sendButton() const { return m_send; }
    QWidget *banner() const { return m_banner; }
    SendToCompilationSheet *sendSheet() const { return m_sheet; }
    QFrame *sendPopover() const { return m_popover; }
    QMessageBox *refusalAlert() const { return m_refusal; }
    const std::optional<CompilationClipEdit> &compilationEdit() const { return m_edit; }

    // The viewer as it is now; none before its view is ready.
    std::optional<ReelEditSnapshot> snapshot() const;
    // The button: the clip of the current In-to-Out range in the popover, or the refusal.
    void openSendPopover();
    // The banner's button: writes the rebuilt clip into its reel and closes the viewer, or
    // shows the refusal and stays.
    void saveBackAndDismiss();

  private:
    void viewReady();
    void syncButton();
    void refuse(const QString &title, const QString &message);

    ViewerWindow &m_window;
    CompilationStore &m_store;
    UserDefaults &m_defaults;
    std::optional<CompilationClipEdit> m_edit;
    Scheduler *m_scheduler = nullptr;
    QToolButton *m_send = nullptr;
    QWidget *m_banner = nullptr;
    QPointer<QFrame> m_popover;
    QPointer<SendToCompilationSheet> m_sheet;
    QPointer<QMessageBox> m_refusal;
    uint64_t m_seekTask = 0;
};
