/*
 * Opens an event folder through the viewer model and shows each camera's sink in a three-column
 * grid, with one large view that can show a single camera or the split mirror instead. The model
 * is opened asynchronously, so every handler returns early until modelReady has stored it.
 * m_singleIndex holds the view state: -1 means the grid, a camera index means that camera, and the
 * camera count means the mirror. A 100 ms timer polls the model into the status line.
 */
#include "PlayWindow.h"

#include "platform/AppPools.h"
#include "ui/common/VideoView.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/VideoSink.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

PlayWindow::PlayWindow(const QString &folder, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("vp-play — %1").arg(folder));
    // Trying the engine by hand must not change the event or the program's settings.
    const QString copy = m_scratch.filePath(QStringLiteral("defaults.json"));
    // Without a defaults file there is nothing to copy, and UserDefaults is given a path that does
    // not exist yet.
    if (QFileInfo(UserDefaults::defaultFilePath()).isFile())
        QFile::copy(UserDefaults::defaultFilePath(), copy);
    m_defaults = std::make_unique<UserDefaults>(copy);
    m_sidecar.setReadOnly(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *gridHost = new QWidget(this);
    m_grid = new QGridLayout(gridHost);
    m_grid->setSpacing(2);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_single = new VideoView(this);
    m_single->hide();
    column->addWidget(gridHost, 1);
    column->addWidget(m_single, 1);
    m_status = new QLabel(QStringLiteral("Reading the event…"), this);
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &PlayWindow::updateStatus);
    timer->start(100);
    resize(1280, 720);

    ViewerViewModel::Environment env{
        *m_defaults,
        m_sidecar,
        Scheduler::qt(),
        AppPools::current(),
        [this](const QString &, std::shared_ptr<const CompositionLayout> layout) {
            // Every player the model builds runs on this window's clock. m_clock is declared
            // before m_model, so it is destroyed after the model and its players.
            return std::unique_ptr<ICameraPlayer>(std::make_unique<CameraPlayer>(&m_clock, layout));
        },
        nullptr,
        ViewerViewModel::defaultFrameIndexBuilder()};
    // The callback may run after the constructor has returned; until then m_model stays null.
    ViewerViewModel::open(folder, env, this,
                          [this](std::unique_ptr<ViewerViewModel> model) { modelReady(std::move(model)); });
}

// Members are destroyed before QWidget deletes the child views. Without this loop the views would
// still point at sinks owned by players that are already gone.
PlayWindow::~PlayWindow()
{
    // The views let go of the sinks before the players go.
    for (VideoView *view : m_views)
        view->setSink(nullptr);
    m_single->setSink(nullptr);
}

void PlayWindow::modelReady(std::unique_ptr<ViewerViewModel> model)
{
    m_model = std::move(model);
    const QStringList labels = m_model->cameraRig().labels();
    for (int i = 0; i < labels.size(); ++i) {
        auto *view = new VideoView(m_grid->parentWidget());
        view->setSink(m_model->cameraRig().player(labels[i])->videoSink());
        view->setMinimumSize(160, 120);
        // Fills three columns per row, so the fifth camera (i = 4) lands at row 1, column 1.
        m_grid->addWidget(view, i / 3, i % 3);
        m_views.push_back(view);
    }
    // The mirror player can appear or change after showSingle has run. This keeps the large view's
    // sink current while it is showing the mirror slot.
    connect(m_model.get(), &ViewerViewModel::splitMirrorPlayerChanged, this, [this] {
        if (m_singleIndex == int(m_views.size()))
            m_single->setSink(m_model->splitMirrorPlayer() ? m_model->splitMirrorPlayer()->videoSink()
                                                           : nullptr);
    });
}

void PlayWindow::playAt(float rate)
{
    if (!m_model)
        return;
    // A running model is paused before the rate changes and is then started again at the new rate.
    if (m_model->isPlaying())
        m_model->pause(true);
    m_model->setRate(rate);
    m_model->play();
}

void PlayWindow::showSingle(int index)
{
    // The camera count itself is accepted, because that index is the mirror slot.
    if (index > int(m_views.size()))
        return;
    // Asking for the index already shown goes back to the grid, which gives the same-key toggle.
    if (index == m_singleIndex) {
        m_singleIndex = -1;
        m_single->hide();
        m_grid->parentWidget()->show();
        return;
    }
    // Only the sink shown changes; the players keep decoding as before. Index == the camera
    // count is the split mirror.
    m_singleIndex = index;
    if (index < int(m_views.size())) {
        m_single->setSink(m_views[size_t(index)]->sink());
    } else {
        ICameraPlayer *mirror = m_model->splitMirrorPlayer();
        m_single->setSink(mirror ? mirror->videoSink() : nullptr);
    }
    m_grid->parentWidget()->hide();
    m_single->show();
}

void PlayWindow::toggleMirror()
{
    if (!m_model)
        return;
    // Tearing down while the mirror is shown calls showSingle with the same index, which toggles
    // back to the grid.
    if (m_model->splitMirrorPlayer()) {
        m_model->tearDownSplitMirror();
        if (m_singleIndex == int(m_views.size()))
            showSingle(m_singleIndex);
        return;
    }
    m_model->setUpSplitMirror();
    // If the mirror player does not exist yet, the sink starts as null and the
    // splitMirrorPlayerChanged handler fills it in later.
    showSingle(int(m_views.size()));
}

void PlayWindow::keyPressEvent(QKeyEvent *event)
{
    if (!m_model) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A paused model counts as rate 0, so L and J then start at 1 and -1 rather than doubling a
    // stale rate.
    const float rate = m_model->isPlaying() ? m_model->rate() : 0.0f;
    switch (event->key()) {
    case Qt::Key_Space:
        if (m_model->isPlaying())
            m_model->pause(true);
        else
            playAt(1.0f);
        break;
    case Qt::Key_K:
        m_model->pause(true);
        break;
    case Qt::Key_L:
        // Doubles a forward rate up to a cap of 16 (2 → 4, 12 → 16). When paused or playing
        // backwards it starts at 1.
        playAt(rate > 0 ? std::min(rate * 2, 16.0f) : 1.0f);
        break;
    case Qt::Key_J:
        // The same as L in reverse: -2 becomes -4, capped at -16. When paused or playing forwards
        // it starts at -1.
        playAt(rate < 0 ? std::max(rate * 2, -16.0f) : -1.0f);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (m_model->isPlaying())
            m_model->pause(true);
        m_model->step(event->key() == Qt::Key_Left ? -1 : 1);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Moves the playhead ten seconds from the current time, on a 600 timescale.
        m_model->seek(MediaTime::fromSeconds(
            m_model->currentTime().seconds() + (event->key() == Qt::Key_Up ? 10.0 : -10.0), 600));
        break;
    case Qt::Key_M:
        toggleMirror();
        break;
    default:
        if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_6) {
            // Keys 1 to 6 map to indexes 0 to 5. A key for a camera the event lacks is swallowed
            // without doing anything.
            if (event->key() - Qt::Key_1 < int(m_views.size()))
                showSingle(event->key() - Qt::Key_1);
            break;
        }
        QWidget::keyPressEvent(event);
    }
}

void PlayWindow::updateStatus()
{
    if (!m_model)
        return;
    if (m_model->cameraRig().labels().isEmpty()) {
        m_status->setText(QStringLiteral("No camera files."));
        return;
    }
    QString text = QStringLiteral("%1 / %2 s  rate %3  %4  segment %5 of %6")
                       .arg(m_model->currentTime().seconds(), 0, 'f', 3)
                       .arg(m_model->duration().seconds(), 0, 'f', 3)
                       .arg(double(m_model->isPlaying() ? m_model->rate() : 0.0f))
                       .arg(m_model->activeCameraLabel())
                       .arg(m_model->segmentIndex(m_model->currentTime()) + 1)
                       .arg(m_model->editSegments().size());
    if (m_model->playback().activeReplaySegment())
        text += QStringLiteral("  replay");
    if (!m_model->playback().gapJumpLatenciesMs().empty())
        text += QStringLiteral("  gap jumps %1 (last %2 ms)")
                    .arg(m_model->playback().gapJumpLatenciesMs().size())
                    .arg(m_model->playback().gapJumpLatenciesMs().back(), 0, 'f', 0);
    if (m_model->splitMirrorPlayer())
        text += m_model->splitMirrorReady() ? QStringLiteral("  mirror ready") : QStringLiteral("  mirror");
    for (const QString &label : m_model->cameraRig().labels()) {
        ICameraPlayer *p = m_model->cameraRig().player(label);
        // Presented and dropped counts appear only for players that are CameraPlayer. Any other
        // ICameraPlayer shows just its failure text, if it has one.
        if (auto *camera = qobject_cast<CameraPlayer *>(p))
            text += QStringLiteral(" | %1 %2/%3")
                        .arg(label)
                        .arg(camera->presentedFrames())
                        .arg(camera->droppedFrames());
        if (p->status() == ICameraPlayer::ItemStatus::failed)
            text += QStringLiteral(" (") + p->errorText() + QLatin1Char(')');
    }
    m_status->setText(text);
}
