#pragma once

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;

// The pictures a camera player's decoder decodes into, kept from one decoder to the next: the
// player reopens its decoder with other threads as the rate changes and opens one per file, and
// a decoder's own pool would fault in and zero every picture's pages again each time. Pictures of
// planar YUV formats come from here, laid out as FFmpeg's own pool lays them out (its aligned
// dimensions, strides and padding), all planes of a picture in one buffer; any other format from
// FFmpeg's default. A recycled buffer still holds an earlier picture: the decoder writes every
// sample it shows. Buffers return from any thread; a change of size lets go of the old size's
// buffers as they come back. Pictures may outlive the pool.
class DecoderFramePool
{
  public:
    DecoderFramePool();
    ~DecoderFramePool();
    DecoderFramePool(const DecoderFramePool &) = delete;
    DecoderFramePool &operator=(const DecoderFramePool &) = delete;

    // Makes `codec` (not opened yet) take its pictures from this pool. The pool must outlive the
    // codec context; the pictures need not.
    void attach(AVCodecContext *codec);
    // Buffers ever made: stays put while a decoder decodes pictures of one size, across reopens.
    uint64_t made() const;

  private:
    struct State;
    static int getBuffer(AVCodecContext *codec, AVFrame *frame, int flags);
    std::unique_ptr<State> m_state;
};
