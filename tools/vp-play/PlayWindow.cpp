#include "PlayWindow.h"

#include "ui/common/VideoView.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

PlayWindow::PlayWindow(const QString &folder, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("vp-play — %1").arg(folder));
    m_set.load(folder);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *gridHost = new QWidget(this);
    m_grid = new QGridLayout(gridHost);
    m_grid->setSpacing(2);
    m_grid->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < m_set.cameras.size(); ++i) {
        auto *view = new VideoView(gridHost);
        view->setSink(m_set.cameras[i].player->videoSink());
        view->setMinimumSize(160, 120);
        m_grid->addWidget(view, int(i / 3), int(i % 3));
        m_views.push_back(view);
    }
    m_single = new VideoView(this);
    m_single->hide();
    column->addWidget(gridHost, 1);
    column->addWidget(m_single, 1);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &PlayWindow::updateStatus);
    timer->start(100);
    resize(1280, 720);
    m_set.seekAll(MediaTime::zero(), {});
}

void PlayWindow::setRate(float rate)
{
    m_rate = rate;
    m_set.setRateAll(rate);
}

void PlayWindow::jumpBy(double seconds)
{
    if (m_set.cameras.empty())
        return;
    const double now = m_set.cameras.front().player->currentTime().seconds();
    m_set.seekAll(MediaTime::fromSeconds(std::max(0.0, now + seconds)), {});
}

void PlayWindow::showSingle(int index)
{
    if (index >= int(m_set.cameras.size()))
        return;
    if (index == m_singleIndex) {
        m_singleIndex = -1;
        m_single->hide();
        m_grid->parentWidget()->show();
        return;
    }
    // Only the sink shown changes; the players keep decoding as before.
    m_singleIndex = index;
    m_single->setSink(m_set.cameras[size_t(index)].player->videoSink());
    m_grid->parentWidget()->hide();
    m_single->show();
}

void PlayWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        setRate(m_rate == 0 ? 1.0f : 0.0f);
        break;
    case Qt::Key_K:
        setRate(0);
        break;
    case Qt::Key_L:
        setRate(m_rate > 0 ? std::min(m_rate * 2, 16.0f) : 1.0f);
        break;
    case Qt::Key_J:
        setRate(m_rate < 0 ? std::max(m_rate * 2, -16.0f) : -1.0f);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        setRate(0);
        jumpBy(event->key() == Qt::Key_Left ? -1.0 / 36 : 1.0 / 36);
        break;
    case Qt::Key_Up:
        jumpBy(10);
        break;
    case Qt::Key_Down:
        jumpBy(-10);
        break;
    default:
        if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_6) {
            showSingle(event->key() - Qt::Key_1);
            break;
        }
        QWidget::keyPressEvent(event);
    }
}

void PlayWindow::updateStatus()
{
    if (m_set.cameras.empty()) {
        m_status->setText(QStringLiteral("No camera files."));
        return;
    }
    QString text = QStringLiteral("%1 s  rate %2 ")
                       .arg(m_set.cameras.front().player->currentTime().seconds(), 0, 'f', 3)
                       .arg(double(m_rate));
    for (const auto &c : m_set.cameras) {
        text += QStringLiteral(" | %1 %2/%3")
                    .arg(c.label)
                    .arg(c.player->presentedFrames())
                    .arg(c.player->droppedFrames());
        if (c.player->status() == ICameraPlayer::ItemStatus::failed)
            text += QStringLiteral(" (") + c.player->errorText() + QLatin1Char(')');
    }
    m_status->setText(text);
}
