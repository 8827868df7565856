#pragma once

#include "highlights/ReelComposition.h"

#include "platform/media/PlanarFramePool.h"

class BgraFramePool;
class QThreadPool;
class CompilationCompositionInstruction;

#include <QImage>
#include <QMutex>
#include <QSize>

#include <atomic>
#include <map>
#include <memory>

// Delivers the source frames of a reel's tracks: for a track and a reel time, the frame its
// piece shows then (the last frame presented at or before the mapped file time), decoded and
// converted to BGRA at the size it will take in the render size. A time where the track has no
// piece gives a null image ("no frame"), which the compositor tells apart from black.
//
// A decoder stays open per file and reads forward as reel time advances; it seeks only when
// asked for an earlier time or one far ahead. At most `maxOpenFiles` decoders stay open (least
// recently used closed first); a decoder not asked for in a request lets go of its picture. The
// pictures come from one pool and go back to it when dropped. Thread-safe: different files decode in
// parallel; requests for one file are serialised. Files are those the clip loader placed (already checked).
class ReelFrameSource
{
  public:
    // The second track of a dissolve decodes on `pool`, which outlives the source.
    ReelFrameSource(std::shared_ptr<const ReelComposition> composition, QThreadPool &pool,
                    int maxOpenFiles = 12);
    ~ReelFrameSource();
    ReelFrameSource(const ReelFrameSource &) = delete;
    ReelFrameSource &operator=(const ReelFrameSource &) = delete;

    QImage frame(int32_t trackID, double reelTime, QSize renderSize);
    // The frames one compositor request needs: every track the instruction reads, the two
    // tracks of a dissolve decoded side by side. Tracks without a frame are left out ("no
    // frame"); a null instruction gives none.
    std::map<int32_t, QImage> frames(const CompilationCompositionInstruction *instruction, double reelTime,
                                     QSize renderSize);

    // The frame a track shows at `reelTime` as a yuv420p frame of `size` for the encoder, scaled
    // straight from the decoded planes (no BGRA picture). `filled` is false (and the frame null)
    // when the picture would not fill `size` (another aspect: it needs bars drawn) or the file
    // cannot be decoded; true with a null frame when the track has no piece then ("no frame").
    // The frame is a new reference to a pooled picture; drop it when done.
    ffmpeg::FramePtr planarFrame(int32_t trackID, double reelTime, QSize size, bool *filled);
    // planarFrame() for every track the instruction reads, the two tracks of a dissolve decoded
    // side by side; tracks without a frame are left out. `filled` is false (and the map empty)
    // when any of them cannot be had as planes of `size`.
    std::map<int32_t, ffmpeg::FramePtr> planarFrames(const CompilationCompositionInstruction &instruction,
                                                     double reelTime, QSize size, bool *filled);
    // A writable yuv420p frame of `size` from the pool the planar frames come from (null when
    // memory runs out): where a mix of two of them is made.
    ffmpeg::FramePtr newPlanarFrame(QSize size) { return m_planes.acquire(size); }

    int openDecoders() const;
    // Seeks made so far (tests check that playing forward does not seek per frame).
    int seekCount() const;
    // Picture buffers made so far: stays put while a reel plays on through files of one size.
    uint64_t picturesMade() const;
    // Decoded frames converted to BGRA pictures, and scaled straight to yuv420p frames, so far.
    uint64_t bgraConversions() const { return m_bgraConversions.load(); }
    uint64_t planarConversions() const { return m_planarConversions.load(); }

  private:
    struct Decoder;
    std::shared_ptr<Decoder> decoderFor(const QString &file);
    void releaseIdle(size_t tracksInUse);

    std::shared_ptr<const ReelComposition> m_composition;
    const int m_maxOpen;
    QThreadPool &m_pool;
    // Every decoder's pictures come from this one pool, so a reel of many files keeps a few
    // buffers, not a few per file.
    const std::shared_ptr<BgraFramePool> m_pictures;
    PlanarFramePool m_planes;                               // the encoder-ready frames of every decoder
    mutable QMutex m_lock;                                  // guards the three fields below
    std::map<QString, std::shared_ptr<Decoder>> m_decoders; // by file
    std::map<QString, uint64_t> m_lastUse;
    uint64_t m_clock = 0;
    std::atomic<int> m_seeks{0};
    std::atomic<uint64_t> m_bgraConversions{0};
    std::atomic<uint64_t> m_planarConversions{0};
};
