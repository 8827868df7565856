#pragma once

#include "platform/Json.h"

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;
class ViewerView;
class ViewerWindow;

// Drives the real viewer window of one event as a user does: presses, moves, drags, clicks,
// wheel turns, pinches and keys go in at window points through the platform's input path (the
// window's QWindow, so the widget under the pointer, the pointer grab, popups and shortcuts
// decide as they do for a real pointer), and the edit and the window's state come out as JSON.
// vp-drive plays scripts with it; the tests drive gestures with it in process.
//
// A script has one command a line (blank lines and lines starting with # are skipped):
//   press|move|release X Y [MODS]        MODS: shift, ctrl, alt, meta joined by +, and right for
//                                        the right button (e.g. alt+shift, right)
//   drag X0 Y0 X1 Y1 [steps N] [MODS]    a press, N moves (default 10) evenly to X1 Y1, a release
//   click X Y [MODS] [double]            a press and a release (double: a double click)
//   wheel X Y DX DY [MODS]               one wheel turn of DX, DY points (120 = one notch)
//   pinch X Y SCALE [steps N]            a pinch that ends at SCALE times the start (default 5 steps)
//   key SEQUENCE                         e.g. Ctrl+Z, Left, Shift+Z, Space
//   wait MS                              runs the event loop
//   shot OUT.png                         saves the window
//   print edit|state|elements|alerts     one JSON line
// Positions are window points (decimals are rounded). While an alert or a sheet is open over the
// window (a modal window: "The Event's Saved Edits Could Not Be Read", the trash dialog), pointer
// input lands on it where it lies over those points and keys go to it, as the window system
// delivers them; its buttons are elements ("alert.OK"). Input that would land on nothing (on
// the window behind an alert, or outside the window) is not sent and fails the line. GUI thread
// only.
namespace vpdrive
{

struct ScriptError {
    int line = 0; // from 1
    QString message;
};

class ViewerDriver
{
  public:
    // Drives an open window (its view must exist). Lines printed by `print` go to `out`.
    ViewerDriver(ViewerWindow &window, std::function<void(const QString &)> out = {});

    ViewerWindow &window() const { return m_window; }
    ViewerView &view() const;
    void setOutput(std::function<void(const QString &)> out);

    // Plays one command; an error message when the line is bad (nothing of it was played).
    std::optional<QString> run(const QString &line);
    // Plays a script line by line; stops at the first bad line and reports it.
    std::optional<ScriptError> runScript(const QString &script);

    // The single steps (the script commands call these). Each answers why nothing was sent when
    // the input would land on nothing (see above); a move or release while a button is held goes
    // where the press went.
    std::optional<QString> press(QPointF at, const QString &mods = {});
    std::optional<QString> move(QPointF at, const QString &mods = {});
    std::optional<QString> release(QPointF at, const QString &mods = {});
    std::optional<QString> drag(QPointF from, QPointF to, int steps = 10, const QString &mods = {});
    std::optional<QString> click(QPointF at, const QString &mods = {}, bool twice = false);
    std::optional<QString> wheel(QPointF at, QPointF delta, const QString &mods = {});
    std::optional<QString> pinch(QPointF at, double scale, int steps = 5);
    void key(const QString &sequence);
    void wait(int ms);

    // The event's edit as `vp-inspect timeline` prints it, after the pending writes are flushed.
    Json edit();
    // Playhead, zoom, trim mode, visible window, In/Out, trim and slip previews, open panels and
    // menus, the plate tool's selection.
    Json state();
    // The named elements with their rectangles in window points:
    // [{"name": "timeline.track", "x": .., "y": .., "width": .., "height": ..}, ...]; an open alert
    // is "alert" and its buttons "alert.TEXT".
    Json elements();
    // The alerts and sheets open over the window, the one that takes input last:
    // [{"text": .., "informativeText": .., "buttons": [..]}, ...].
    Json alerts();
    // The rectangle of a named element in window points (null when not shown).
    std::optional<QRectF> element(const QString &name);

    // Writes every pending save of the event and the settings now.
    void flush();

  private:
    // Where pointer input at a window point lands: the top-level widget and the point in it.
    struct Landing {
        QWidget *window = nullptr;
        QPoint local;
    };
    // The landing of a new input (or why it lands on nothing), and of one while a button is held.
    std::optional<Landing> landing(QPointF at, QString *nothing) const;
    Landing heldLanding(QPointF at) const;
    QPointF toWindow(const QWidget *widget, const QRectF &rect) const;

    ViewerWindow &m_window;
    std::function<void(const QString &)> m_out;
    Qt::MouseButton m_held = Qt::NoButton;
    QPointer<QWidget> m_heldWindow; // where the held button was pressed
};

// An event opened in the real viewer window offscreen, as `vp-shot viewer` opens it: settings
// read from a copy of the given file (none: empty), the window at the size, the event folder
// written as the program writes it.
class DrivenViewer
{
  public:
    ~DrivenViewer();
    // Null (and *error) when the event did not open.
    static std::unique_ptr<DrivenViewer> open(const QString &folder, const QString &settings = {},
                                              QSize size = QSize(1280, 800), QString *error = nullptr);

    ViewerWindow &window() const { return *m_window; }
    ViewerDriver &driver() const { return *m_driver; }
    UserDefaults &defaults() const { return *m_defaults; }
    // Where printed lines go (standard output by default in the tool; dropped in tests).
    void setOutput(std::function<void(const QString &)> out);

  private:
    DrivenViewer() = default;
    QTemporaryDir m_scratch;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ViewerWindow> m_window;
    std::unique_ptr<ViewerDriver> m_driver;
};

} // namespace vpdrive
