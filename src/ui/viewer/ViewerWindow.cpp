#include "ui/viewer/ViewerWindow.h"

#include "model/EventSidecarStore.h"
#include "model/TimestampFormatter.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioOutput.h"
#include "platform/crypt/ClipKeyWatcher.h"
#include "ui/audio/ViewerAudioPanelServices.h"
#include "ui/common/SaveFailedAlert.h"
#include "ui/common/SetAsideNotice.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/AnglePickerSheet.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/MiniMapControl.h"
#include "ui/viewer/OnlineMapsPrompt.h"
#include "ui/viewer/TrashClipsDialogView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerEventLibrary.h"
#include "ui/viewer/ViewerTimeText.h"
#include "ui/viewer/ViewerView.h"
#include "viewer/EngineAudioLanes.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerAudioLaneHost.h"
#include "viewer/ViewerMoments.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"

#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QVector>

namespace
{
// The editable viewers that exist, for openElsewhere. GUI thread only.
QVector<QPointer<ViewerWindow>> &editableViewers()
{
    static QVector<QPointer<ViewerWindow>> viewers;
    return viewers;
}
} // namespace

ViewerWindow *ViewerWindow::openElsewhere(const QString &folder, const QWidget *window)
{
    const QString key = EventSidecarStore::folderKey(folder);
    for (const QPointer<ViewerWindow> &viewer : editableViewers())
        if (viewer && viewer->window() != window && viewer->isVisible() &&
            EventSidecarStore::folderKey(viewer->m_library ? viewer->currentClip().folderURL
                                                           : viewer->m_folder) == key)
            return viewer;
    return nullptr;
}

ViewerWindow::ViewerWindow(const QString &folder, UserDefaults &defaults, AppPools &pools, QWidget *parent,
                           UndoCoordinator *undoCoordinator, bool readOnly, EventSidecarStore *sidecar)
    : QWidget(parent), m_folder(folder), m_defaults(defaults), m_pools(pools),
      m_clock(std::make_unique<MasterClock>()), m_sidecar(sidecar ? sidecar : &EventSidecarStore::shared())
{
    m_readOnly = readOnly;
    if (readOnly)
        holdFolderReadOnly();
    else
        editableViewers().append(QPointer<ViewerWindow>(this));
    // A save of this event that fails is told here, once per file, with the path and the reason.
    m_sidecar->addWriteFailureListener(this, [this](const EventSidecarStore::WriteFailure &failure) {
        if (EventSidecarStore::folderKey(failure.folder) != EventSidecarStore::folderKey(m_folder))
            return false;
        if (!failure.keptCopy.isEmpty())
            savefailedalert::showKeptCopy(this, m_keptCopyAlert, failure.path, failure.reason);
        else
            showSaveFailed(failure.path, failure.reason);
        return true;
    });
    // Moving minute files out of the folder is a write: a read-only window offers no trash.
    if (!readOnly)
        trashClipsSheetFactory = [](ViewerWindow &window) -> QDialog * {
            if (!window.view())
                return nullptr;
            return new TrashClipsDialogView(window.view()->viewModel(), window.folder());
        };
    // The control bar's pictures are drawn, and the locale's date pattern for the frames is
    // looked up and a formatter made once (loading the locale's calendar and zone data into the
    // library's shared caches), while the event's files are read: the view is built once both
    // are done, so it finds them ready instead of doing any of it on the GUI thread (on a busy
    // machine the files may well be read first).
    guarded::runOn(
        m_pools.general(), this,
        [] {
            ViewerControlBar::prepareIcons();
            MiniMapControl::prepareIcons();
            frameDateText(0);
        },
        [this] {
            m_barPicturesReady = true;
            if (m_waitingBuild)
                std::exchange(m_waitingBuild, {})();
        });
    // Whether the car encrypted the footage is looked at once the event is shown (showModel).
    connect(&ClipKeyWatcher::shared(), &ClipKeyWatcher::keysChanged, this, &ViewerWindow::lookAtEncryption);
    // The moments are looked up while the event's files are read.
    m_moments = new ViewerMoments(folder, m_defaults, m_pools.general(), {}, this);
    connect(m_moments, &ViewerMoments::changed, this, &ViewerWindow::refreshHeader);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("ViewerWindow { background: #1e1e1e; }"));
    setAttribute(Qt::WA_StyledBackground);

    m_audioEngine = std::make_unique<AudioEngine>();
    m_audioOutput = std::make_unique<AudioOutput>(*m_audioEngine);
    m_audioOutput->start();
    m_audioHost = std::make_unique<ViewerAudioLaneHost>();
    m_audioLanes = std::make_unique<EngineAudioLanes>(*m_audioEngine, *m_audioHost);

    MasterClock *clock = m_clock.get();
    ViewerViewModel::Environment env{
        m_defaults,
        *m_sidecar,
        Scheduler::qt(),
        m_pools,
        [clock](const QString &, std::shared_ptr<const CompositionLayout> composition) {
            return std::unique_ptr<ICameraPlayer>(std::make_unique<CameraPlayer>(clock, composition));
        },
        m_audioLanes.get(),
        ViewerViewModel::defaultFrameIndexBuilder()};
    m_coordinator = undoCoordinator;
    ViewerViewModel::open(
        folder, env, this,
        [this](std::unique_ptr<ViewerViewModel> model) {
            if (model)
                showModel(std::move(model));
        },
        [this](std::function<void()> build) {
            if (m_barPicturesReady)
                build();
            else
                m_waitingBuild = std::move(build);
        });
}

void ViewerWindow::showModel(std::unique_ptr<ViewerViewModel> model)
{
    m_audioHost->attach(*model, *m_audioLanes);
    m_view = new ViewerView(std::move(model), m_defaults, this);
    m_view->setMoments(m_moments);
    // The moments are found in the telemetry the model decodes, once every file of it is in and
    // every minute's length is measured (the moments are stored with their times).
    const auto telemetryIn = [this] {
        const ViewerViewModel &vm = m_view->viewModel();
        if (vm.isTelemetryComplete() && vm.isPlacementMeasured())
            m_moments->telemetryComplete(vm.telemetryTrack(), vm.minuteDurations());
    };
    connect(&m_view->viewModel(), &ViewerViewModel::telemetryChanged, m_moments, telemetryIn);
    telemetryIn();
    lookAtEncryption();
    // The trash dialog exists once its screen is given; the plate tools live in the view.
    m_view->setToolPanels([this] {
        ViewerToolPanels panels;
        panels.plateMarking = true;
        panels.lutPanel = true;
        panels.trashClips = bool(trashClipsSheetFactory);
        return panels;
    });
    // Why the event is not heard (no device, a device lost), for as long as that lasts.
    auto showOutput = [this] {
        if (!m_view)
            return;
        const QString message = m_audioOutput->message();
        m_view->viewModel().audioState().setAudioOutputError(message);
    };
    connect(m_audioOutput.get(), &AudioOutput::statusChanged, m_view, showOutput);
    showOutput();
    if (m_coordinator)
        m_view->bindUndoCoordinator(*m_coordinator);
    m_view->setAudioPanelServices(
        std::make_unique<ViewerAudioPanelServices>(m_view->viewModel(), m_audioEngine.get(), m_view));
    // The event's audio files are measured from the start, panel or not: the song plays after
    // its lead-in and the segment edits are limited by their files' lengths. The song is asked
    // for once more a little later, when a first extraction may have found it still busy.
    m_view->viewModel().audioFiles().loadMusicWaveformAgainLater();
    installExportHost(*m_view, m_defaults, *m_sidecar);
    static_cast<QVBoxLayout *>(this->layout())->addWidget(m_view);
    m_view->setFocus(Qt::OtherFocusReason);
    refreshHeader();
    connect(m_view, &ViewerView::sheetRequested, this, &ViewerWindow::presentSheet);
    // Whether the maps may go online is asked once an event with positions shows.
    m_onlineMaps = new OnlineMapsPrompt(*this, m_view->miniMap(), m_defaults);
    // A damaged record set aside as the event opened: said once, with where the copy went.
    if (const QString aside = m_view->viewModel().sidecarSetAside(); !aside.isEmpty())
        setasidenotice::show(this, m_setAsideNotice, setasidenotice::eventTitle(),
                             setasidenotice::eventText(aside));
    showEncryptionState();
    emit viewReady();
}

QMessageBox *ViewerWindow::onlineMapsQuestion() const
{
    return m_onlineMaps ? m_onlineMaps->question() : nullptr;
}

void ViewerWindow::holdFolderReadOnly()
{
    if (m_holdsReadOnly)
        return;
    m_holdsReadOnly = true;
    m_readOnlyFolder = m_folder;
    m_sidecar->holdReadOnly(m_readOnlyFolder);
}

void ViewerWindow::eventWasTrashed()
{
    holdFolderReadOnly();
    if (m_view)
        m_view->setEventTrashed();
}

void ViewerWindow::showSaveFailed(const QString &path, const QString &reason)
{
    savefailedalert::show(this, m_saveFailedAlert, path, reason);
}

ViewerWindow::~ViewerWindow()
{
    editableViewers().removeIf([this](const QPointer<ViewerWindow> &v) { return !v || v == this; });
    delete m_onlineMaps.data(); // it watches the view's map
    // The view and its model (with the players) go before the clock they run on.
    delete m_view;
    m_view = nullptr;
    m_waitingBuild = {};
    m_audioHost->setModel(nullptr);
    // The model handed its last edits to the store; the writer the store shares lands them after
    // the window has gone (closing never waits on the disk).
    if (m_holdsReadOnly)
        m_sidecar->releaseReadOnly(m_readOnlyFolder);
}
