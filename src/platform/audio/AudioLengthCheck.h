#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct AVFormatContext;

// Whether an audio file holds the length its header states. A file cut short (a copy stopped
// half-way, a damaged disk) usually just ends: the demuxer reports the end, not an error, so a
// reader would take a third of a song for a short song. Every reader of outside audio (the
// waveform, the loudness measure and normalisation, playback, the export's mix) refuses such a
// file at the open with cutShortText(), so they all agree on it.
//
// What counts as "stated": the data chunk of a WAV file (which FFmpeg ignores when it runs past
// the end of the file, guessing the length from the bytes there) and a length the container
// states (an MP3's frame count, an MP4's sample tables, a FLAC's sample count). A length FFmpeg
// only estimates from the bit rate (raw AAC) states nothing, so such a file is never refused.
//
// Worker threads only: it reads the file.
class AudioLengthCheck
{
  public:
    // The seconds a WAV file's data chunk declares, and the seconds of it the file holds.
    struct WavExtent {
        double declaredSeconds = 0;
        double heldSeconds = 0;
    };
    using ReadAt = std::function<bool(int64_t offset, void *out, int size)>;
    // From a RIFF/WAVE file's chunks (read through readAt, which fails past the end); nullopt
    // when it is not one, or its data chunk's size is unknown (0 or 0xFFFFFFFF, as a recorder
    // still writing leaves it, or RF64).
    static std::optional<WavExtent> wavExtent(const ReadAt &readAt, int64_t fileSize);

    // The shared rule: what a stream delivered (or holds) falls well short of what was stated.
    // A length of 0 states nothing.
    static bool endsEarly(double heldSeconds, double statedSeconds);

    // True when the opened file's `stream` holds well less than its header states. Reads the
    // WAV chunks, or seeks near the stated end and reads a few packets; afterwards the demuxer
    // is back at the stream's start (the packets read for the stream information are dropped).
    static bool isCutShort(AVFormatContext *format, int stream);

    static QString cutShortText();
};
