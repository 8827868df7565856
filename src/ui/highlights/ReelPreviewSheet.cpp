/*
 * Runs a modal reel preview: the dialog owns a VideoSink and a ReelPreviewPlayer that renders into
 * it, and shows the sink through a VideoView above one row of transport controls. Every user
 * action (button, key, slider move) calls the player first and then sync(), which pulls the
 * player's play state and time back into the play icon, the slider and the time label. The
 * player's timeChanged and playingChanged signals also call sync(). Slider values are
 * milliseconds, converted with kPreviewSliderScale. A drag is tracked in m_dragging and
 * m_dragValue from its first sliderMoved until sliderReleased.
 */
#include "ui/highlights/ReelPreviewSheet.h"

#include "highlights/ReelPreviewPlayer.h"
#include "ui/common/SeekSlider.h"
#include "ui/common/TintedIcons.h"
#include "ui/common/VideoView.h"
#include "ui/highlights/ReelEditorText.h"
#include "viewer/media/VideoSink.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
// The slider works in milliseconds.
constexpr double kPreviewSliderScale = 1000.0;
// What PageUp, PageDown and a click on the track move at most (a tenth of a short reel).
constexpr double kPreviewPageStepSeconds = 5.0;
} // namespace

// m_frameRate is clamped to at least 1 so the divisions by it in stepFrames and below never divide
// by zero; a timescale of 0 gives 1.
ReelPreviewSheet::ReelPreviewSheet(const ReelBuildResult &reel, QSizeF displaySize, QThreadPool &pool,
                                   QWidget *parent, MasterClock *clock)
    : QDialog(parent), m_sink(std::make_unique<VideoSink>()), m_frameRate(std::max(1, reel.frameTimescale))
{
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);
    ReelPreviewPlayer::Dependencies deps;
    deps.clock = clock;
    deps.pool = &pool;
    // The player receives the sink by reference; m_sink is declared before m_player, so the sink
    // already exists when the player is built.
    m_player = std::make_unique<ReelPreviewPlayer>(reel, *m_sink, deps);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_video = new VideoView(this);
    m_video->setSink(m_sink.get());
    // Rounded to whole pixels. A fixed size is also the minimum size, which fitInto reads back as
    // the current video size.
    m_video->setFixedSize(
        QSize(int(std::lround(displaySize.width())), int(std::lround(displaySize.height()))));
    m_video->setStyleSheet(QStringLiteral("background: black;"));
    layout->addWidget(m_video);

    auto *controls = new QWidget(this);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    const QColor tint = palette().color(QPalette::WindowText);
    m_play = new QToolButton(controls);
    m_play->setAutoRaise(true);
    m_play->setFixedWidth(26);
    m_play->setObjectName(QStringLiteral("previewPlay"));
    auto *back = new QToolButton(controls);
    back->setAutoRaise(true);
    back->setIcon(tintedicons::icon(QStringLiteral("backward.frame.fill"), tint, 14));
    back->setObjectName(QStringLiteral("previewStepBack"));
    auto *forward = new QToolButton(controls);
    forward->setAutoRaise(true);
    forward->setIcon(tintedicons::icon(QStringLiteral("forward.frame.fill"), tint, 14));
    forward->setObjectName(QStringLiteral("previewStepForward"));
    m_slider = new SeekSlider(controls);
    // Milliseconds, truncated: a 12.3456 s reel gives 0..12345. The 0.01 s floor keeps a range of
    // at least 0..10 for an empty reel.
    m_slider->setRange(0, int(std::max(m_player->duration(), 0.01) * kPreviewSliderScale));
    m_time = new QLabel(controls);
    m_time->setFixedWidth(48);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *close = new QPushButton(QStringLiteral("Close"), controls);
    close->setAutoDefault(false);
    row->addWidget(m_play);
    row->addWidget(back);
    row->addWidget(forward);
    row->addWidget(m_slider, 1);
    row->addWidget(m_time);
    row->addWidget(close);
    layout->addWidget(controls);

    connect(m_play, &QToolButton::clicked, this, &ReelPreviewSheet::togglePlay);
    connect(back, &QToolButton::clicked, this, [this] { stepFrames(-1); });
    connect(forward, &QToolButton::clicked, this, [this] { stepFrames(1); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A key (Up, Down, PageUp, PageDown, Home, End), the wheel and a click on the track move the
    // slider as a drag does: every move the user makes seeks (sync() sets the value silently). A
    // drag pauses from its first move on, so a click that grabs the handle without moving it
    // leaves the player playing.
    const int frameStep = std::max(1, int(std::lround(kPreviewSliderScale / m_frameRate)));
    m_slider->setSingleStep(frameStep);
    // A tenth of the reel capped at 5 s, never less than one frame: 20 s gives 2000 ms, 120 s
    // gives 5000 ms, and 0.2 s at 30 fps gives 20, raised to 33.
    m_slider->setPageStep(std::max(
        frameStep, int(std::min(kPreviewPageStepSeconds, m_player->duration() / 10) * kPreviewSliderScale)));
    // sliderMoved only comes from the user dragging the handle, so only a drag enters scrub mode
    // (and pauses).
    connect(m_slider, &QSlider::sliderMoved, this, [this] {
        if (!m_dragging)
            beginScrub();
    });
    // In a drag, scrubTo also records the handle position for the label; otherwise seekTo keeps
    // the play state. Both take seconds.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (m_dragging)
            scrubTo(v / kPreviewSliderScale);
        else
            seekTo(v / kPreviewSliderScale);
    });
    // Ends the drag without resuming, so a scrub always leaves the player paused.
    connect(m_slider, &QSlider::sliderReleased, this, &ReelPreviewSheet::endScrub);
    // Covers the children that exist at this point; each of their key presses goes through
    // eventFilter to transportKey first.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    connect(m_player.get(), &ReelPreviewPlayer::timeChanged, this, &ReelPreviewSheet::sync);
    connect(m_player.get(), &ReelPreviewPlayer::playingChanged, this, &ReelPreviewSheet::sync);
    sync();
}

ReelPreviewSheet::~ReelPreviewSheet()
{
    // The view is a child widget and is destroyed only after the members, including m_sink.
    // Clearing its sink here keeps it from holding a pointer to a sink that is already gone.
    m_video->setSink(nullptr);
    // The player goes first, while the sink it writes to still exists.
    m_player.reset();
}

QSize ReelPreviewSheet::videoSize() const
{
    return m_video->size();
}

void ReelPreviewSheet::fitInto(const QSize &room)
{
    // The minimum size equals the fixed size set last: the display size from the constructor, or
    // the previous fit.
    const QSize video = m_video->minimumSize();
    // The controls' height is whatever the sheet needs beyond the video, floored at 0.
    const int controls = std::max(0, sizeHint().height() - video.height());
    const QSizeF shown = reeleditortext::previewFittedSize(QSizeF(video), QSizeF(room), controls);
    // Flooring keeps a fractional fit from overshooting `room` by a pixel.
    m_video->setFixedSize(QSize(int(std::floor(shown.width())), int(std::floor(shown.height()))));
    adjustSize();
}

bool ReelPreviewSheet::isPlaying() const
{
    return m_player->isPlaying();
}

double ReelPreviewSheet::displayedTime() const
{
    // During a drag this is the handle's own value (unclamped), so the label follows the pointer
    // even where the player's seek was clamped.
    return m_dragging ? m_dragValue : m_player->currentTime();
}

QString ReelPreviewSheet::timeText() const
{
    return reeleditortext::previewTimeText(displayedTime());
}

void ReelPreviewSheet::togglePlay()
{
    if (m_player->isPlaying()) {
        m_player->pause();
    } else {
        // Within 0.05 s of the end, or past it, play restarts from 0. With duration 10 and current
        // time 9.96: 9.95 <= 9.96, so it seeks to 0.
        if (m_player->duration() - 0.05 <= m_player->currentTime())
            m_player->seek(0);
        m_player->play();
    }
    sync();
}

void ReelPreviewSheet::stepFrames(int frames)
{
    // Stepping always pauses first, so the step lands on a still frame.
    m_player->pause();
    const int count = m_player->frameCount();
    if (count > 0) {
        // From the frame under the playhead to its neighbour, whatever part of its frame the
        // playhead stood in: one frame per step.
        const int now = ReelPreviewPlayer::frameIndexAt(m_player->currentTime(), m_frameRate, count);
        // The target is clamped to [0, count-1] and converted back to seconds. At 30 fps, if the
        // playhead is in frame 75, forward seeks 76/30 = 2.533 s; at frame 0, back stays on frame
        // 0.
        m_player->seek(double(std::clamp(now + frames, 0, count - 1)) / m_frameRate);
    }
    // With no frames nothing is sought, but the pause and sync still happen.
    sync();
}

void ReelPreviewSheet::beginScrub()
{
    // The drag starts from the player's time so the label doesn't jump before the first value
    // arrives.
    m_dragValue = m_player->currentTime();
    m_dragging = true;
    m_player->pause();
    sync();
}

void ReelPreviewSheet::scrubTo(double seconds)
{
    m_dragValue = seconds;
    // Only the seek is clamped to [0, duration]; m_dragValue keeps the raw value for
    // displayedTime.
    m_player->seek(std::clamp(seconds, 0.0, m_player->duration()));
    sync();
}

void ReelPreviewSheet::seekTo(double seconds)
{
    m_player->seek(std::clamp(seconds, 0.0, m_player->duration()));
    sync();
}

void ReelPreviewSheet::endScrub()
{
    m_dragging = false;
    sync();
}

void ReelPreviewSheet::sync()
{
    tintedicons::setIcon(m_play, tintedicons::icon(m_player->isPlaying() ? QStringLiteral("pause.fill")
                                                                         : QStringLiteral("play.fill"),
                                                   palette().color(QPalette::WindowText), 14));
    // While the handle is held, the slider isn't moved under the pointer. The blocker stops
    // setValue from emitting valueChanged, which would seek again through seekTo to the rounded
    // value (3.2104 s becomes 3210 ms).
    if (!m_slider->isSliderDown()) {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(int(std::lround(displayedTime() * kPreviewSliderScale)));
    }
    const QString text = timeText();
    // The label is set only when its text changes, since sync runs on every timeChanged.
    if (m_time->text() != text)
        m_time->setText(text);
}

void ReelPreviewSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Seeks to the time the player already holds, then plays, so each show resumes from where the
    // playhead stood.
    m_player->seek(m_player->currentTime());
    m_player->play();
    sync();
}

bool ReelPreviewSheet::transportKey(QKeyEvent *event)
{
    // The keypad flag is let through so keypad keys count as unmodified; Shift, Ctrl and the like
    // go to the controls' and the dialog's normal handling.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlay();
        return true;
    case Qt::Key_Left:
        stepFrames(-1);
        return true;
    case Qt::Key_Right:
        stepFrames(1);
        return true;
    default:
        // A key that moveForKey doesn't take returns false. From keyPressEvent it then reaches
        // QDialog, which handles Escape.
        return m_slider->moveForKey(event->key());
    }
}

void ReelPreviewSheet::keyPressEvent(QKeyEvent *event)
{
    if (!transportKey(event))
        QDialog::keyPressEvent(event);
}

bool ReelPreviewSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The sheet's keys win over its controls' own use of them (the buttons move the focus with
    // the arrows and click with Space, the slider steps its value).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        transportKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void ReelPreviewSheet::done(int result)
{
    // Accept, reject and a window-manager close all pass through done, so playback always stops
    // when the sheet closes.
    m_player->pause();
    QDialog::done(result);
    // done can run more than once for one sheet; m_closed makes closed() fire only the first time.
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
}
