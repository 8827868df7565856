#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class UserDefaults;

// Keeps a top-level window's place and size across runs under one user-defaults key.
//
// The stored text is "{{x, y}, {w, h}}": x and y are where the window's frame (title bar
// included) starts, w and h the size of its content, in Qt's desktop coordinates (origin top
// left). Qt positions a window by its frame but sizes it by its content, so storing each in the
// form it is set back keeps a window from creeping by its decoration on every restart.
//
// Once, on the turn of the event loop after it is made, the keeper restores the saved frame
// when its width and height are both above 100 and it intersects a connected screen. The frame
// comes back on the screen it overlaps most, shrunk to that screen's free area and moved inside
// it, so a frame saved on a larger screen never hangs off the edges. From then on it stores the
// frame at every move and resize of the window and when the window closes. Where windows cannot
// place themselves (Wayland) only the size is restored, shrunk to the first screen. With nothing
// usable stored (the first run), the window's own size is kept when it fits the free area of its
// screen with its frame, and is shrunk to fit and centred there otherwise: the frame is taken
// from the window manager when known, else estimated from the style.
//
// GUI thread only. The window is watched, not owned; the defaults must outlive the keeper.
class WindowFrameAutosave : public QObject
{
    Q_OBJECT

  public:
    struct Plan {
        std::optional<QPoint> position; // where the frame starts; none: leave it where it is
        QSize size;                     // the content's size
        friend bool operator==(const Plan &, const Plan &) = default;
    };

    static QString frameToString(const QRect &frame);
    // The platform's reading of a rectangle text: numbers are taken in order wherever they
    // stand; a text with fewer than four numbers gives an empty rectangle.
    static QRect frameFromString(const QString &text);
    // What to do with a stored text (nullopt: keep the place the window was given). `screens`
    // are the screens' free areas; `decoration` is what the window's frame adds around its
    // content (title bar, borders).
    static std::optional<Plan> restorePlan(const std::optional<QString> &stored, const QList<QRect> &screens,
                                           bool windowsCanPosition, const QMargins &decoration = {});
    // The first window's place when nothing usable is stored: nullopt when `frame` (where the
    // frame starts and the content's size) with `decoration` lies within `screen` (a screen's
    // free area); else the content shrunk so that the whole frame fits, centred on the screen
    // (only the size where windows cannot place themselves).
    static std::optional<Plan> firstPlan(const QRect &frame, const QRect &screen, bool windowsCanPosition,
                                         const QMargins &decoration);
    // What the window manager adds around the content: measured once the window shows with its
    // frame, else a title bar and borders of the style's sizes (a title bar at least 30 high).
    static QMargins decorationOf(const QWidget &window);
    // The text stored for a window's current state.
    static QString savedText(const QWidget &window);
    // Whether the platform lets windows choose their own position (not on Wayland).
    static bool platformPositionsWindows();

    WindowFrameAutosave(QWidget *window, UserDefaults &defaults, const QString &key,
                        QObject *parent = nullptr);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void restore();
    void save();

    QPointer<QWidget> m_window;
    UserDefaults &m_defaults;
    QString m_key;
};
