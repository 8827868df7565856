#pragma once

#ifndef Q_MOC_RUN
#include "highlights/CompilationBuild.h"
#endif

#include <QDialog>

#include <memory>

class MasterClock;
class QLabel;
class QThreadPool;
class SeekSlider;
class QToolButton;
class ReelPreviewPlayer;
class VideoSink;
class VideoView;

// The sheet the reel preview plays in: the video at its display size (reeleditortext::
// previewDisplaySize) over one row of controls (play/pause, one frame back and forward, the scrub
// slider, the elapsed time, "Close"). Space, Left, Right and Escape work as the buttons do, wherever
// the focus is inside the sheet; a step moves one frame from the frame under the playhead. Home,
// End, PageUp (earlier) and PageDown (later) move the slider, wherever the focus is too.
//
// Scrub model: a drag of the handle pauses from its first move; every value change seeks exactly;
// releasing leaves the player paused. Every other move of the slider (a click on its track, which
// puts the handle there, the wheel, Up, Down, PageUp, PageDown, Home, End) seeks there and leaves
// the player playing or paused as it was.
// Play at the last 0.05 s starts again from 0. The sheet starts playing when it is shown.
// Closing (button, Escape, window manager) emits closed() once. GUI thread only.
class ReelPreviewSheet : public QDialog
{
    Q_OBJECT

  public:
    // `pool`: where the player decodes a dissolve's second track; it outlives the sheet.
    // `clock`: the player's clock (tests pass a virtual one); null: real time.
    ReelPreviewSheet(const ReelBuildResult &reel, QSizeF displaySize, QThreadPool &pool,
                     QWidget *parent = nullptr, MasterClock *clock = nullptr);
    ~ReelPreviewSheet() override;

    ReelPreviewPlayer &player() const { return *m_player; }
    QSize videoSize() const;
    // Shrinks the video area (in its aspect) until the whole sheet, controls included, fits
    // `room` (sheetfit::room of the window it opens over).
    void fitInto(const QSize &room);
    bool isPlaying() const;
    double displayedTime() const;
    QString timeText() const;

    void togglePlay();
    void stepFrames(int frames);
    void beginScrub();
    void scrubTo(double seconds);
    // A move of the slider outside a drag: seeks there, playing on if it played.
    void seekTo(double seconds);
    void endScrub();

  signals:
    void closed();

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

  private:
    // The sheet's keys without modifiers, wherever the focus is inside the sheet.
    bool transportKey(QKeyEvent *event);
    void sync();

    std::unique_ptr<VideoSink> m_sink;
    std::unique_ptr<ReelPreviewPlayer> m_player;
    VideoView *m_video = nullptr;
    QToolButton *m_play = nullptr;
    SeekSlider *m_slider = nullptr;
    QLabel *m_time = nullptr;
    bool m_dragging = false;
    double m_dragValue = 0;
    bool m_closed = false;
    int m_frameRate = 30;
};
