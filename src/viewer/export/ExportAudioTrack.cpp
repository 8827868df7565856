/*
 * Renders, limits and AAC-encodes the export's soundtrack on its own worker thread, paced by the
 * video. The encode loop calls videoReached() as pictures are written, which lets the worker
 * render more whole blocks, and drains the encoded packets with writeReady() between pictures.
 * finish() fixes the exact length, waits on the condition variable until the worker sets
 * m_finished, and writes the rest. All shared fields go through m_mutex and m_wake; the limiter,
 * encoder and soundtrack are touched only by the worker once it runs.
 */
#include "viewer/export/ExportAudioTrack.h"

#include "platform/ThreadStart.h"
#include "platform/audio/AacEncoder.h"
#include "platform/audio/TruePeakLimiter.h"
#include "platform/media/MediaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

std::unique_ptr<ExportAudioTrack> ExportAudioTrack::create(ExportSoundtrack::Settings settings,
                                                           QString *error)
{
    std::unique_ptr<ExportAudioTrack> t(new ExportAudioTrack);
    t->m_encoder = AacEncoder::create(ExportSoundtrack::kRate, 2, kBitRate, error);
    if (!t->m_encoder)
        return nullptr;
    t->m_cancel = settings.cancel;
    t->m_limiter = std::make_unique<TruePeakLimiter>(ExportSoundtrack::kRate, kCeilingDbfs);
    // The limiter delays its output by its latency; these head frames are dropped in encodeFrames
    // and made up by the flushed tail, so the encoded length equals the rendered length.
    t->m_skip = t->m_limiter->latency();
    // The files are opened by the worker, not here.
    t->m_worker = threadstart::start([raw = t.get(), settings = std::move(settings)]() mutable {
        raw->m_soundtrack = std::make_unique<ExportSoundtrack>(std::move(settings));
        raw->work();
    });
    return t;
}

ExportAudioTrack::~ExportAudioTrack()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

const AVCodecParameters *ExportAudioTrack::parameters() const
{
    return m_encoder->parameters();
}

void ExportAudioTrack::videoReached(double outputSeconds)
{
    if (!std::isfinite(outputSeconds))
        return;
    // Example at 48000 Hz: 0.1 s gives 4800 frames, which is at least 0 + 4096, so m_allowed
    // becomes 4800. A later 0.15 s gives 7200, below 4800 + 4096, so nothing changes; the worker
    // is woken only once a whole new block is allowed.
    const int64_t frames = int64_t(std::floor(std::max(outputSeconds, 0.0) * ExportSoundtrack::kRate));
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (frames >= m_allowed + kBlock) {
            m_allowed = frames;
            wake = true;
        }
    }
    if (wake)
        m_wake.notify_all();
}

void ExportAudioTrack::writeReady(MediaWriter &writer)
{
    std::deque<ffmpeg::PacketPtr> ready;
    {
        std::lock_guard lock(m_mutex);
        // Swapping under the lock and writing outside it keeps the worker from waiting on file
        // I/O.
        ready.swap(m_ready);
    }
    for (const ffmpeg::PacketPtr &p : ready)
        writer.appendAudioPacket(p.get(), 1, ExportSoundtrack::kRate);
}

bool ExportAudioTrack::finish(double videoEndSeconds, MediaWriter &writer,
                              const std::function<void(double)> &progress)
{
    {
        std::lock_guard lock(m_mutex);
        // A non-finite end asks for a zero-length track; otherwise it is rounded to the nearest
        // frame, e.g. 10.00001 s gives 480000.
        m_final = std::isfinite(videoEndSeconds)
                      ? int64_t(std::llround(std::max(videoEndSeconds, 0.0) * ExportSoundtrack::kRate))
                      : 0;
    }
    m_wake.notify_all();
    for (;;) {
        writeReady(writer);
        std::unique_lock lock(m_mutex);
        if (m_finished && m_ready.empty())
            break;
        if (progress) {
            const double done = m_final > 0 ? double(m_made) / double(m_final) : 1.0;
            lock.unlock();
            // Progress is reported with the lock released, so the callback cannot hold up the
            // worker.
            progress(done);
            lock.lock();
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(20),
                        [this] { return m_finished || !m_ready.empty(); });
    }
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard lock(m_mutex);
    // Also false when the worker stopped on the cancel flag and stored its cancel message.
    return m_error.isEmpty();
}

QString ExportAudioTrack::unreadableReport(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    const QString files = names.size() == 1 ? QStringLiteral("1 audio file")
                                            : QStringLiteral("%1 audio files").arg(names.size());
    // Two names give "2 audio files could not be read and are left out of the soundtrack: a, b".
    return files + QStringLiteral("") +
           (names.size() == 1 ? QStringLiteral(" could not be read and is left out of the soundtrack: ")
                              : QStringLiteral(" could not be read and are left out of the soundtrack: ")) +
           names.join(QStringLiteral(", "));
}

QString ExportAudioTrack::errorString() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QStringList ExportAudioTrack::unreadable() const
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

void ExportAudioTrack::encodeFrames(const float *frames, int count)
{
    // The limiter's first outputs are its delay, from before time 0.
    const int drop = int(std::min<int64_t>(m_skip, count));
    m_skip -= drop;
    if (count - drop <= 0)
        return;
    // The samples are interleaved stereo, so skipping `drop` frames skips 2 × drop floats.
    m_encoder->encode(frames + size_t(drop) * 2, count - drop, [this](AVPacket *packet) {
        // The packet is cloned so it survives the callback; a failed clone is silently dropped.
        ffmpeg::PacketPtr copy(av_packet_clone(packet));
        if (!copy)
            return;
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(copy));
    });
}

void ExportAudioTrack::work()
{
    // However it ends, the waiting side learns that nothing more comes.
    struct End {
        ExportAudioTrack &track;
        // Runs on every return from work(), including stop and cancel, so finish() never waits
        // forever on m_finished.
        ~End()
        {
            {
                std::lock_guard lock(track.m_mutex);
                if (track.m_soundtrack)
                    track.m_unreadable = track.m_soundtrack->unreadable();
                if (track.m_error.isEmpty())
                    track.m_error = track.m_encoder->errorString();
                track.m_finished = true;
            }
            track.m_wake.notify_all();
        }
    } end{*this};
    std::vector<float> mixed(size_t(kBlock) * 2), limited(size_t(kBlock) * 2);
    int64_t rendered = 0;
    bool failed = false;
    for (;;) {
        int64_t target;
        bool last;
        {
            std::unique_lock lock(m_mutex);
            // Without a known end, only whole blocks are rendered: with 10000 allowed and 0
            // rendered, it renders 4096 and 8192, then the 1808 left wait for more or for m_final.
            m_wake.wait(lock, [&] { return m_stop || m_final >= 0 || m_allowed >= rendered + kBlock; });
            if (m_stop)
                return;
            last = m_final >= 0;
            target = last ? m_final : m_allowed;
        }
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            std::lock_guard lock(m_mutex);
            m_error = QStringLiteral("Export was cancelled.");
            return;
        }
        while (rendered < target) {
            if (m_cancel && m_cancel->load(std::memory_order_relaxed))
                return;
            const int n = int(std::min<int64_t>(kBlock, target - rendered));
            if (!last && n < kBlock)
                break;
            m_soundtrack->render(mixed.data(), n);
            m_limiter->process(mixed.data(), limited.data(), n);
            encodeFrames(limited.data(), n);
            rendered += n;
            if (!m_encoder->errorString().isEmpty()) {
                failed = true;
                break;
            }
            {
                std::lock_guard lock(m_mutex);
                m_made = rendered;
                // Checking m_stop here is what lets the destructor end the worker within one
                // block.
                if (m_stop)
                    return;
            }
            m_wake.notify_all();
        }
        if (last || failed)
            break;
    }
    if (!failed) {
        // Feeding the limiter's delay back in emits the last latency frames of real signal.
        std::vector<float> tail(size_t(m_limiter->latency()) * 2);
        m_limiter->flush(tail.data());
        encodeFrames(tail.data(), m_limiter->latency());
        m_encoder->finish([this](AVPacket *packet) {
            ffmpeg::PacketPtr copy(av_packet_clone(packet));
            if (!copy)
                return;
            std::lock_guard lock(m_mutex);
            m_ready.push_back(std::move(copy));
        });
    }
}
