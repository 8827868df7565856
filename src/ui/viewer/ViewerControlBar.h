#pragma once

#include "ui/viewer/ControlBarModel.h"

#include <QFont>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QFrame;

// The viewer's row of transport and tool controls. Shows a ControlBarModel and reports presses
// through its callbacks; it decides nothing itself. Buttons carry no shortcuts: their help
// texts name the viewer key that does the same.
class ViewerControlBar : public QWidget
{
    Q_OBJECT

  public:
    enum class Command {
        playPause,
        jumpBack,
        jumpForward,
        trim,
        plates,
        lut,
        anglePicker,
        trash,
        hud,
        previousCut,
        nextCut,
        nudgeBack,
        nudgeForward,
        setIn,
        setOut,
        clear,
        ripple,
        exportEvent,
        audio // the audio mix panel (music, voice-overs, sound effects)
    };

    explicit ViewerControlBar(QWidget *parent = nullptr);
    // Renders every picture the bar's buttons show into the shared symbol cache, so that a bar
    // built afterwards reads and parses no SVG file on the GUI thread. Thread-safe: a window
    // starts it on a worker as it begins to open.
    static void prepareIcons();
    // The font of the time and duration.
    static QFont timeFont();
    void setModel(const ControlBarModel &model, const QString &timeText, const QString &durationText,
                  bool trimOn, bool platesOn, bool hudOn);

    std::function<void(Command)> onCommand;
    std::function<void(float)> onRate;

    QToolButton *button(Command command) const;
    QString timeText() const;
    // The form the bar takes at its present width (ControlBarModel.h).
    ControlBarFit fit() const { return m_fit; }

    // As narrow as the tightest form of the places now shown.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    // Chooses the form for the present width and places now shown.
    void refit();
    void apply(const ControlBarFit &fit);
    int widthIn(const ControlBarFit &fit);
    QToolButton *addButton(Command command, const QString &symbol, const QString &help,
                           bool checkable = false);
    QFrame *divider();

    QLabel *m_time = nullptr;
    QLabel *m_duration = nullptr;
    QToolButton *m_speed = nullptr;
    QWidget *m_cutTools = nullptr;
    QHBoxLayout *m_row = nullptr;
    QHBoxLayout *m_cut = nullptr;
    ControlBarFit m_fit;
    int m_tightestWidth = 0;
    bool m_fitting = false;
    std::vector<std::pair<Command, QToolButton *>> m_buttons;
};
