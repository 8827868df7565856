#pragma once

#include "platform/Json.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;
class ViewerView;
class ViewerWindow;
class QWidget;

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
//   print edit|state|elements            one JSON line
// Positions are window points (decimals are rounded). GUI thread only.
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

    // The single steps (the script commands call these).
    void press(QPointF at, const QString &mods = {});
    void move(QPointF at, const QString &mods = {});
    void release(QPointF at, const QString &mods = {});
    void drag(QPointF from, QPointF to, int steps = 10, const QString &mods = {});
    void click(QPointF at, const QString &mods = {}, bool twice = false);
    void wheel(QPointF at, QPointF delta, const QString &mods = {});
    void pinch(QPointF at, double scale, int steps = 5);
    void key(const QString &sequence);
    void wait(int ms);

    // The event's edit as `vp-inspect timeline` prints it, after the pending writes are flushed.
    Json edit();
    // Playhead, zoom, trim mode, visible window, In/Out, trim and slip previews, open panels and
    // menus, the plate tool's selection.
    Json state();
    // The named elements with their rectangles in window points:
    // [{"name": "timeline.track", "x": .., "y": .., "width": .., "height": ..}, ...].
    Json elements();
    // The rectangle of a named element in window points (null when not shown).
    std::optional<QRectF> element(const QString &name);

    // Writes every pending save of the event and the settings now.
    void flush();

  private:
    QPointF toWindow(const QWidget *widget, const QRectF &rect) const;

    ViewerWindow &m_window;
    std::function<void(const QString &)> m_out;
    Qt::MouseButton m_held = Qt::NoButton;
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
