#pragma once

#include "platform/MediaTime.h"
#include "platform/media/PacketCheck.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

struct AVPacket;
struct AVStream;

// Whether the video of a stretch of a camera file really decodes: for pass-through exports, which
// copy packets without looking at them, so a minute whose data is damaged would otherwise reach the
// output unnoticed.
//
// Decodes video packets of the stretch [start, end) on the calling thread alone. A packet counts
// as damaged when the decoder refused it, gave no picture for it, or marked its picture as
// concealed or corrupt. The file is opened once and its header only is read (no stream probing).
//
// The work is bounded: once `budget` has passed (on MediaInput::now()) or `*cancel` is raised it
// stops, with `stopped` set and what it decoded so far counted. Blocks on file access and
// decoding; safe on any thread.
struct DecodeCheck {
    static constexpr std::chrono::milliseconds kBudget{20000};

    int packets = 0;       // video packets presented in what was checked
    int damaged = 0;       // of them, the ones that gave no clean picture
    int decoded = 0;       // runCopied(): the packets it decoded (the others had their bytes checked only)
    int suspectGroups = 0; // runCopied(): groups decoded because a packet of theirs disagreed
    bool opened = false;
    bool stopped = false; // the budget passed or the check was cancelled before its end
    QString error;        // why the file could not be read, when !opened; why it stopped

    // Every packet presented in [start, end), decoded from the key frame at or before `start`.
    static DecodeCheck run(const QString &path, const MediaTime &start, const MediaTime &end,
                           std::chrono::milliseconds budget = kBudget,
                           const std::atomic<bool> *cancel = nullptr);
    // The stretch's ends only, which is what a damaged copy shows first: its first group of
    // pictures (from `start` to the next key frame) and its last (from the last key frame before
    // `end`), as the file's index places its key frames. A stretch of at most two groups is
    // decoded whole.
    static DecodeCheck runEnds(const QString &path, const MediaTime &start, const MediaTime &end,
                               std::chrono::milliseconds budget = kBudget,
                               const std::atomic<bool> *cancel = nullptr);
    // A copied stretch, at the cost of what it finds: every packet of [start, end) is read and
    // its bytes and timing checked without decoding (packetcheck), and only the stretch's first
    // picture, the key picture of its last group and each group (key frame to key frame) holding
    // a packet that disagreed are decoded. `packets` counts every packet checked, `damaged` the
    // decoded ones that gave no clean picture. Files of other codecs than H.264 get runEnds().
    static DecodeCheck runCopied(const QString &path, const MediaTime &start, const MediaTime &end,
                                 std::chrono::milliseconds budget = kBudget,
                                 const std::atomic<bool> *cancel = nullptr);

    // The packet half of runCopied(), over packets the caller reads: a copy hands it the packets
    // it copies, so the file is read (and an encrypted one decrypted) once. add() takes the
    // video packets of the stretch in file order, untouched (before any retiming); packets
    // before the stretch may come too, and it ignores everything from the first packet at or
    // past its end. Cheap: the bytes are scanned, never decoded. Not shared between threads.
    class PacketPass
    {
      public:
        // `video` is the stream the packets come from; [start, end) as given to runCopied().
        PacketPass(const AVStream &video, const MediaTime &start, const MediaTime &end);
        void add(const AVPacket &packet);

        // What the packets said, in the stream's ticks (INT64_MIN: none).
        struct Found {
            int packets = 0;
            int64_t first = INT64_MIN;     // presentation time of the stretch's first picture
            int64_t second = INT64_MIN;    // and of its second
            std::vector<int64_t> keys;     // presentation times of the key frames read
            std::vector<int64_t> suspects; // key frames starting a group that holds a fault
        };
        const Found &found() const { return m_found; }
        // A packet at or past the stretch's end came: the rest are ignored.
        bool ended() const { return m_ended; }

      private:
        int m_stream = -1;
        int64_t m_from = 0;
        int64_t m_to = 0;
        int64_t m_slack = 1;
        packetcheck::H264Layout m_layout;
        bool m_ended = false;
        int64_t m_previous = INT64_MIN;
        Found m_found;
    };
    // What runCopied() decodes after its packet pass, with a pass the caller made over the same
    // stretch of the same file: the file is opened for those decodes alone.
    static DecodeCheck runCopied(const QString &path, const MediaTime &start, const MediaTime &end,
                                 const PacketPass &pass, std::chrono::milliseconds budget = kBudget,
                                 const std::atomic<bool> *cancel = nullptr);
};
