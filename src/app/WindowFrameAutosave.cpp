/*
 * Saves and restores a top-level window's frame origin and content size under one defaults key.
 * The constructor installs an event filter and schedules restore for the next turn of the event
 * loop. restore collects the screens' free areas and the measured decoration, then asks
 * restorePlan for a placement from the stored text; when that gives nothing, it falls back to
 * firstPlan with a style-estimated decoration. After that, the event filter writes savedText on
 * every visible move or resize and on close. frameToString, frameFromString, restorePlan and
 * firstPlan work on values only; the other static helpers read the widget or the application.
 */
#include "app/WindowFrameAutosave.h"

#include "platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>

QString WindowFrameAutosave::frameToString(const QRect &f)
{
    // Whole numbers only, so a frame reads back exactly: QRect(10, 20, 800, 600) becomes "{{10,
    // 20}, {800, 600}}".
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

QRect WindowFrameAutosave::frameFromString(const QString &text)
{
    // Accepts a sign and a fractional part. "{{10.6, -3}, {800, 600}}" reads as 10.6, -3, 800,
    // 600, and the loop stops at the fourth number, so any later numbers are ignored.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<double> n;
    for (auto it = number.globalMatch(text); it.hasNext() && n.size() < 4;)
        n.append(it.next().captured().toDouble());
    if (n.size() < 4)
        return QRect();
    // Rounds first, then clamps to ±1e9 so the int conversion stays in range even for a huge digit
    // string; for example 10.6 becomes 11.
    auto toInt = [](double v) { return int(std::clamp(std::round(v), -1.0e9, 1.0e9)); };
    return QRect(toInt(n[0]), toInt(n[1]), toInt(n[2]), toInt(n[3]));
}

std::optional<WindowFrameAutosave::Plan>
WindowFrameAutosave::restorePlan(const std::optional<QString> &stored, const QList<QRect> &screens,
                                 bool windowsCanPosition, const QMargins &decoration)
{
    if (!stored)
        return std::nullopt;
    const QRect saved = frameFromString(*stored);
    // Both sides must exceed 100, so the empty rectangle from unreadable text gives nullopt and
    // the window stays where it was put.
    if (!(saved.width() > 100 && saved.height() > 100))
        return std::nullopt;
    // The total width and height the decoration adds; margins (1, 30, 1, 1) give 2 × 31.
    const QSize extra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
    // The content's size that keeps the whole frame on `screen` (never below what was asked for
    // the size rule above, so a tiny screen still gets a usable window).
    auto fitted = [&](const QRect &screen) {
        return saved.size().boundedTo((screen.size() - extra).expandedTo(QSize(101, 101)));
    };
    // Only the size can be set here, and it is fitted to the first screen; with no screens at all,
    // the saved size passes unchanged.
    if (!windowsCanPosition) {
        if (screens.isEmpty())
            return Plan{std::nullopt, saved.size()};
        return Plan{std::nullopt, fitted(screens.first())};
    }
    // The stored x and y are where the frame starts, so the outer rectangle is the content size
    // plus the decoration, placed at that point.
    const QRect frame(saved.topLeft(), saved.size() + extra);
    const QRect *best = nullptr;
    qint64 bestArea = 0;
    // Picks the screen with the largest overlap; with strict >, the earlier screen wins a tie. The
    // product is taken in qint64 so large screens cannot overflow int.
    for (const QRect &screen : screens) {
        const QRect over = screen.intersected(frame);
        const qint64 area = over.isEmpty() ? 0 : qint64(over.width()) * over.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    // A frame that touches no screen, or an empty screen list, leaves the window where it is.
    if (!best)
        return std::nullopt;
    const QSize size = fitted(*best);
    const QSize outer = size + extra;
    // QRect::right() is left + width − 1, hence the +1. For a screen spanning 0 to 1919 and an
    // outer width of 1202, x is held to at most 718. std::max keeps the upper bound at or above
    // left when the fitted frame is wider than the screen, which the 101 floor allows; then x
    // equals left.
    const int x =
        std::clamp(frame.x(), best->left(), std::max(best->left(), best->right() + 1 - outer.width()));
    const int y =
        std::clamp(frame.y(), best->top(), std::max(best->top(), best->bottom() + 1 - outer.height()));
    return Plan{QPoint(x, y), size};
}

std::optional<WindowFrameAutosave::Plan> WindowFrameAutosave::firstPlan(const QRect &frame,
                                                                        const QRect &screen,
                                                                        bool windowsCanPosition,
                                                                        const QMargins &decoration)
{
    if (screen.isEmpty() || frame.isEmpty())
        return std::nullopt;
    const QSize extra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
    const QRect outer(frame.topLeft(), frame.size() + extra);
    // The whole frame already fits, so nothing changes.
    if (screen.contains(outer))
        return std::nullopt;
    // Uses the same shrink rule as restorePlan: the content fits the screen minus the decoration,
    // but never below 101 × 101.
    const QSize size = frame.size().boundedTo((screen.size() - extra).expandedTo(QSize(101, 101)));
    if (!windowsCanPosition)
        return Plan{std::nullopt, size};
    const QSize used = size + extra;
    // Centres the frame; for width 1920 and used 1202 the offset is 359. A frame larger than the
    // screen clamps to the top-left corner instead of going negative.
    const QPoint at(screen.left() + std::max((screen.width() - used.width()) / 2, 0),
                    screen.top() + std::max((screen.height() - used.height()) / 2, 0));
    return Plan{at, size};
}

QMargins WindowFrameAutosave::decorationOf(const QWidget &window)
{
    const QRect outer = window.frameGeometry(), inner = window.geometry();
    // The frame is measured only once the window is shown and the frame actually surrounds and
    // differs from the content; otherwise it is estimated.
    if (window.isVisible() && outer.contains(inner) && outer != inner)
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    // Before the window manager has framed the window (or under one that reports no frame) its
    // frame is unknown: a window sized to the whole screen would lose its bottom to the title bar.
    const QStyle *style = window.style();
    // The title bar is at least 30 high and the border is held between 0 and 8. The title bar
    // height adds to the top border.
    const int title = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), 30);
    const int border =
        std::clamp(style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window), 0, 8);
    return QMargins(border, title + border, border, border);
}

QString WindowFrameAutosave::savedText(const QWidget &window)
{
    // The frame's origin is paired with the content size, matching how restore sets them back
    // through move and resize.
    return frameToString(QRect(window.frameGeometry().topLeft(), window.size()));
}

bool WindowFrameAutosave::platformPositionsWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

WindowFrameAutosave::WindowFrameAutosave(QWidget *window, UserDefaults &defaults, const QString &key,
                                         QObject *parent)
    : QObject(parent), m_window(window), m_defaults(defaults), m_key(key)
{
    // Observers first, so a restore that changes the frame is saved back at once.
    window->installEventFilter(this);
    // A zero-delay shot runs after the caller has finished constructing. Because the timer is
    // bound to this keeper, it does not run if the keeper is destroyed first.
    QTimer::singleShot(0, this, [this] { restore(); });
}

void WindowFrameAutosave::restore()
{
    // The QPointer is null once the watched window has been destroyed.
    if (!m_window)
        return;
    QList<QRect> screens;
    for (QScreen *s : QGuiApplication::screens())
        screens.append(s->availableGeometry());
    // What the window manager adds around the content; nothing known before the first show.
    const QRect outer = m_window->frameGeometry(), inner = m_window->geometry();
    // Unlike decorationOf, an unmeasured window gets zero margins here, and frame and content may
    // be equal.
    const QMargins decoration = m_window->isVisible() && outer.contains(inner)
                                    ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                               outer.right() - inner.right(), outer.bottom() - inner.bottom())
                                    : QMargins();
    auto plan = restorePlan(m_defaults.string(m_key), screens, platformPositionsWindows(), decoration);
    if (!plan) {
        // Nothing usable stored (the first run): the window's own size, if its screen holds it
        // with its frame.
        const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen)
            plan = firstPlan(QRect(outer.topLeft(), m_window->size()), screen->availableGeometry(),
                             platformPositionsWindows(), decorationOf(*m_window));
    }
    if (!plan)
        return;
    if (plan->position)
        m_window->move(*plan->position);
    // Never resizes below the window's minimum size, even when the plan shrank it further.
    m_window->resize(plan->size.expandedTo(m_window->minimumSize()));
}

void WindowFrameAutosave::save()
{
    if (!m_window)
        return;
    m_defaults.setString(m_key, savedText(*m_window));
}

bool WindowFrameAutosave::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Moves and resizes of a hidden window are not stored; close always stores.
            if (m_window->isVisible())
                save();
            break;
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    // Defers to the base class, so the watched events still reach the window.
    return QObject::eventFilter(watched, event);
}
