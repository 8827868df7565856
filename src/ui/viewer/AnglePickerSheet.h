#pragma once

#ifndef Q_MOC_RUN
#include "platform/MediaTime.h"
#include "ui/viewer/AnglePickerKeys.h"
#include "ui/viewer/ScrollGesture.h"
#endif

#include <QDialog>

#include <functional>
#include <memory>

class AnglePickerViewModel;
class KeyEventCatcher;
class QLabel;
class QSlider;
class QToolButton;
class QPushButton;
class QButtonGroup;
class QHBoxLayout;
class VideoView;
struct KeyPress;

// The angle picker sheet: one camera of the event on its own player, with a camera picker, the
// picture (scroll to scrub), a position slider, the time row with In and Out, the transport,
// In/Out buttons, the speed menu and "Add to Sequence". Owns its AnglePickerViewModel for as
// long as it is open. Keys of its window go through a KeyEventCatcher to the picker's key table;
// handled ones are swallowed. Closing it, however it closes, pauses the player and removes the
// time observer; only the close button calls `onDismiss`. GUI thread only.
class AnglePickerSheet : public QDialog
{
    Q_OBJECT

  public:
    AnglePickerSheet(std::unique_ptr<AnglePickerViewModel> model, float frameRate, QWidget *parent = nullptr);
    ~AnglePickerSheet() override;

    // Camera label, source In, source Out, speed.
    std::function<void(const QString &, const MediaTime &, const MediaTime &, float)> onAddToSequence;
    std::function<void()> onDismiss;

    AnglePickerViewModel &model() const { return *m_model; }
    // The picker's key table applied to the model; answers whether the key was handled.
    bool handleKey(const KeyPress &press);
    void addToSequence();
    void scrollScrub(double points);

    // The parts, for tests and screenshots.
    QPushButton *addButton() const { return m_add; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *speedButton() const { return m_speed; }
    QLabel *timeLabel() const { return m_time; }
    QLabel *inLabel() const { return m_in; }
    QLabel *outLabel() const { return m_out; }
    QLabel *durationLabel() const { return m_duration; }
    QSlider *slider() const { return m_slider; }
    QStringList cameraSegments() const;
    QString selectedSegment() const;
    VideoView *videoView() const { return m_video; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    anglepickerkeys::State state() const;
    void refresh();
    void rebuildCameraPicker();
    void leaveScreen();

    std::unique_ptr<AnglePickerViewModel> m_model;
    float m_frameRate;
    KeyEventCatcher *m_catcher = nullptr;
    QWidget *m_cameraPicker = nullptr;
    QHBoxLayout *m_cameraRow = nullptr;
    QButtonGroup *m_cameraGroup = nullptr;
    QStringList m_cameraLabels;
    VideoView *m_video = nullptr;
    QWidget *m_picture = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_time = nullptr, *m_in = nullptr, *m_out = nullptr, *m_duration = nullptr;
    QToolButton *m_play = nullptr, *m_back = nullptr, *m_forward = nullptr;
    QToolButton *m_setIn = nullptr, *m_setOut = nullptr, *m_clear = nullptr, *m_speed = nullptr;
    QPushButton *m_add = nullptr;
    ScrollGesture m_scroll;
    bool m_left = false;
    bool m_sliderUpdating = false;
};
