#include "viewer/export/CopiedSliceCheck.h"

#include "platform/media/DecodeCheck.h"
#include "platform/media/FFmpegPtr.h"

#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct CopiedSliceCheck::Shared {
    std::mutex mutex;
    std::condition_variable changed; // a packet came or went, or the copy ended
    // Guarded by `mutex`: the packets handed over and not yet looked at, oldest first.
    std::deque<ffmpeg::PacketPtr> queue;
    bool finished = false;  // guarded: no more packets
    bool abandoned = false; // guarded: the copy gave up; nothing more to do
    bool whole = false;     // guarded; set with `finished`
    std::chrono::milliseconds budget{0};
};

CopiedSliceCheck::CopiedSliceCheck(QThreadPool &pool, const QString &path, const MediaTime &from,
                                   const MediaTime &to, const AVStream &video,
                                   const std::atomic<bool> *cancel)
    : m_shared(std::make_shared<Shared>())
{
    m_check = PoolTask<Result>(pool, [shared = m_shared, pass = DecodeCheck::PacketPass(video, from, to),
                                      path, from, to, cancel]() mutable {
        Result result;
        result.name = QFileInfo(path).fileName();
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(
                lock, [&] { return shared->abandoned || shared->finished || !shared->queue.empty(); });
            if (shared->abandoned)
                return result;
            if (shared->queue.empty())
                break; // finished, every packet looked at
            ffmpeg::PacketPtr packet = std::move(shared->queue.front());
            shared->queue.pop_front();
            lock.unlock();
            shared->changed.notify_all();
            pass.add(*packet);
            packet.reset();
            lock.lock();
        }
        const bool whole = shared->whole;
        const std::chrono::milliseconds budget = shared->budget;
        lock.unlock();
        const DecodeCheck check = whole ? DecodeCheck::run(path, from, to, budget, cancel)
                                        : DecodeCheck::runCopied(path, from, to, pass, budget, cancel);
        if (check.opened) { // else copied, so readable: nothing to add to what was reported
            result.checked = check.packets;
            result.damaged = check.damaged;
        }
        return result;
    });
}

CopiedSliceCheck::~CopiedSliceCheck()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->finished)
            m_shared->abandoned = true;
    }
    m_shared->changed.notify_all();
    m_check.wait();
}

void CopiedSliceCheck::add(const AVPacket &packet)
{
    ffmpeg::PacketPtr held(av_packet_clone(&packet)); // a new reference to the same bytes
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [&] { return m_shared->abandoned || m_shared->queue.size() < kQueued; });
    if (held && !m_shared->abandoned) {
        m_shared->queue.push_back(std::move(held));
    } else {
        held.reset();
        m_shared->abandoned = true; // out of memory: no check rather than a wrong one
    }
    lock.unlock();
    m_shared->changed.notify_all();
}

void CopiedSliceCheck::finish(bool whole, std::chrono::milliseconds budget)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->finished = true;
        m_shared->whole = whole;
        m_shared->budget = budget;
    }
    m_shared->changed.notify_all();
}

CopiedSliceCheck::Result CopiedSliceCheck::result()
{
    return m_check.take();
}
