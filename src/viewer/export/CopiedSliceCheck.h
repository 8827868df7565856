#pragma once

#include "platform/MediaTime.h"
#include "platform/PoolTask.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

struct AVPacket;
struct AVStream;

// The check of one slice a pass-through export copies, run beside the copy on a thread of the
// pool it is given, which must have one free for it (until it begins, the copy waits once kQueued
// packets are handed over). The copy hands over every video packet it reads (a reference to its
// bytes, not a copy); the check takes them kBatch at a time (the rest when the copy ends), so its
// thread wakes once a batch, and looks at each packet's bytes and timing
// (DecodeCheck::PacketPass) and, once the copy has ended, decodes what they could not vouch for
// (DecodeCheck::runCopied), or the whole stretch when the copy gave fewer frames than expected
// (DecodeCheck::run). The file is thus read once for the copy and its check, and an encrypted
// file decrypted once.
//
// Made, fed (add, finish), asked for its result and destroyed on the copying thread. Destroyed
// before finish(), the check is abandoned and its job ends at once; after finish(), the
// destructor waits for the decode, which `cancel` and the budget bound.
class CopiedSliceCheck
{
  public:
    struct Result {
        QString name;    // the file's name
        int checked = 0; // video packets checked
        int damaged = 0; // of them, the ones that gave no clean picture
    };

    // `video` is the stream the packets come from (read here, not kept); [from, to) the stretch
    // copied. `pool` and `cancel` (may be null) outlive the check.
    CopiedSliceCheck(QThreadPool &pool, const QString &path, const MediaTime &from, const MediaTime &to,
                     const AVStream &video, const std::atomic<bool> *cancel);
    ~CopiedSliceCheck();
    CopiedSliceCheck(const CopiedSliceCheck &) = delete;
    CopiedSliceCheck &operator=(const CopiedSliceCheck &) = delete;

    // A video packet the copy read, before any retiming. Waits while kQueued packets are still
    // to be looked at (queued, or in the batch the check holds), so the memory held stays
    // bounded.
    void add(const AVPacket &packet);
    // No more packets. `whole`: the whole stretch is decoded (within `budget`), not only what the
    // packets left in doubt.
    void finish(bool whole, std::chrono::milliseconds budget);
    // Waits for the end of the check (after finish()).
    Result result();

    static constexpr size_t kQueued = 64;
    static constexpr size_t kBatch = kQueued / 2;

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    PoolTask<Result> m_check;
};
