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
    // The check waits on it: a batch of packets came, or the copy ended or gave up.
    std::condition_variable filled;
    // The copy waits on it for room: the check is done with the batch it took.
    std::condition_variable drained;
    // Guarded by `mutex`: the packets handed over and not yet taken, oldest first, and how many
    // the check is looking at now (taken, still held).
    std::deque<ffmpeg::PacketPtr> queue;
    size_t checking = 0;
    bool copyWaits = false; // guarded: the copy waits for room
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
        std::deque<ffmpeg::PacketPtr> batch;
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->filled.wait(lock, [&] {
                return shared->abandoned || shared->finished || shared->queue.size() >= kBatch;
            });
            if (shared->abandoned)
                return result;
            if (shared->queue.empty())
                break; // finished, every packet looked at
            batch.swap(shared->queue);
            shared->checking = batch.size();
            lock.unlock();
            for (ffmpeg::PacketPtr &packet : batch) {
                pass.add(*packet);
                packet.reset();
            }
            batch.clear();
            lock.lock();
            shared->checking = 0;
            if (shared->copyWaits)
                shared->drained.notify_one();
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
    m_shared->filled.notify_one();
    m_check.wait();
}

void CopiedSliceCheck::add(const AVPacket &packet)
{
    ffmpeg::PacketPtr held(av_packet_clone(&packet)); // a new reference to the same bytes
    Shared &shared = *m_shared;
    std::unique_lock lock(shared.mutex);
    // The packets queued and those the check still holds count alike against kQueued.
    auto room = [&] { return shared.abandoned || shared.queue.size() + shared.checking < kQueued; };
    if (!room()) {
        shared.copyWaits = true;
        shared.drained.wait(lock, room);
        shared.copyWaits = false;
    }
    bool wake = false;
    if (held && !shared.abandoned) {
        shared.queue.push_back(std::move(held));
        wake = shared.queue.size() == kBatch;
    } else {
        held.reset();
        shared.abandoned = true; // out of memory: no check rather than a wrong one
        wake = true;
    }
    lock.unlock();
    if (wake)
        shared.filled.notify_one();
}

void CopiedSliceCheck::finish(bool whole, std::chrono::milliseconds budget)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->finished = true;
        m_shared->whole = whole;
        m_shared->budget = budget;
    }
    m_shared->filled.notify_one();
}

CopiedSliceCheck::Result CopiedSliceCheck::result()
{
    return m_check.take();
}
