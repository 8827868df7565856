#pragma once

#include "platform/MediaTime.h"

#include <QString>

#include <atomic>
#include <chrono>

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
};
