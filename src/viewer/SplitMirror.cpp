#include "viewer/SplitMirror.h"

#include "platform/Scheduler.h"

namespace
{
constexpr double kPublishDelay = 0.080;
constexpr double kReadyDelay = 0.050;
} // namespace

SplitMirror::SplitMirror(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

void SplitMirror::setPlayer(ICameraPlayer *player)
{
    m_published = player;
    emit playerChanged();
}

void SplitMirror::setUp(ICameraPlayer *active, const QString &label)
{
    if (!active || !active->hasItem())
        return;
    if (m_published) {
        m_published->setFilter(nullptr);
        m_host.gradeCamera(active);
        return;
    }
    if (!m_host.factory)
        return;
    std::unique_ptr<ICameraPlayer> mirror = m_host.factory(label, active->layout());
    if (!mirror)
        return;
    mirror->setFilter(nullptr);
    mirror->seek(active->currentTime());
    mirror->setRate(active->rate());
    if (m_task)
        m_host.scheduler.cancel(m_task);
    // A mirror made by an earlier call and not yet published is dropped unpublished.
    m_making = std::move(mirror);
    m_source = active;
    m_label = label;
    const Staleness::Token call = m_steps.next();
    m_task = m_host.scheduler.schedule(kPublishDelay, [this, call] {
        if (call.isCurrent())
            publish(call);
    });
}

void SplitMirror::publish(Staleness::Token call)
{
    if (!m_making)
        return;
    m_owned = std::move(m_making);
    m_published = m_owned.get();
    // Pauses, seeks and starts of the last 80 ms reached only the cameras; the mirror joins
    // them where they are now.
    if (ICameraPlayer *source = m_source.data()) {
        if (m_published->rate() != source->rate() ||
            (source->rate() == 0 && m_published->currentTime() != source->currentTime())) {
            m_published->seek(source->currentTime());
            m_published->setRate(source->rate());
        }
    }
    emit playerChanged();
    m_task = m_host.scheduler.schedule(kReadyDelay, [this, call] {
        if (call.isCurrent())
            gradeSource();
    });
}

void SplitMirror::gradeSource()
{
    m_task = 0;
    if (ICameraPlayer *source = m_source.data())
        m_host.gradeCamera(source);
    if (!m_ready) {
        m_ready = true;
        emit readyChanged();
    }
}

void SplitMirror::tearDown()
{
    if (m_task)
        m_host.scheduler.cancel(m_task);
    m_task = 0;
    m_steps.voidAll();
    m_making.reset();
    const bool hadMirror = bool(m_published);
    if (m_published)
        m_published->pause();
    m_published = nullptr;
    if (m_owned) {
        // The view may still hold its picture until it hears of the change. Parented to this
        // object, it goes with it at the latest, before the clock its decoding runs on.
        ICameraPlayer *dropped = m_owned.release();
        dropped->setParent(this);
        dropped->deleteLater();
    }
    m_source = nullptr;
    if (hadMirror)
        emit playerChanged();
    if (m_ready) {
        m_ready = false;
        emit readyChanged();
    }
}
