#include "app/WindowFrameAutosave.h"

#include "platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWidget>

QString WindowFrameAutosave::frameToString(const QRect &f)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

QRect WindowFrameAutosave::frameFromString(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<double> n;
    for (auto it = number.globalMatch(text); it.hasNext() && n.size() < 4;)
        n.append(it.next().captured().toDouble());
    if (n.size() < 4)
        return QRect();
    auto toInt = [](double v) { return int(std::clamp(std::round(v), -1.0e9, 1.0e9)); };
    return QRect(toInt(n[0]), toInt(n[1]), toInt(n[2]), toInt(n[3]));
}

std::optional<WindowFrameAutosave::Plan>
WindowFrameAutosave::restorePlan(const std::optional<QString> &stored, const QList<QRect> &screens,
                                 bool windowsCanPosition)
{
    if (!stored)
        return std::nullopt;
    const QRect frame = frameFromString(*stored);
    if (!(frame.width() > 100 && frame.height() > 100))
        return std::nullopt;
    if (!windowsCanPosition)
        return Plan{std::nullopt, frame.size()};
    for (const QRect &screen : screens)
        if (screen.intersects(frame))
            return Plan{frame.topLeft(), frame.size()};
    return std::nullopt;
}

QString WindowFrameAutosave::savedText(const QWidget &window)
{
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
    QTimer::singleShot(0, this, [this] { restore(); });
}

void WindowFrameAutosave::restore()
{
    if (!m_window)
        return;
    QList<QRect> screens;
    for (QScreen *s : QGuiApplication::screens())
        screens.append(s->geometry());
    const auto plan = restorePlan(m_defaults.string(m_key), screens, platformPositionsWindows());
    if (!plan)
        return;
    if (plan->position)
        m_window->move(*plan->position);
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
    return QObject::eventFilter(watched, event);
}
