#pragma once

#include <QString>

#include <atomic>

// Writes a gain-adjusted copy of an audio file: the first audio track decoded to float PCM, every
// sample multiplied by one linear gain (not clipped), encoded as AAC at 128 kbit/s into an M4A
// file through a descriptor the caller claimed.
//
// Working format: the source's rate (44100 Hz when it gives none; 48000 Hz when it lies more
// than 1 Hz from every rate the encoder takes; a rate within 1 Hz is written at that encoder
// rate) and at most two channels (one when the source gives none).
//
// Blocking: it reads and encodes the whole file, so it runs on a worker thread, never on the
// GUI thread. It never holds the file in memory. Cancellation is polled between blocks.
namespace LoudnessNormalizer
{
enum class Error {
    none = 0,
    noAudioTrack = 1,     // "No audio track."
    cannotRead = 3,       // "Cannot read that audio." (also a read error part-way)
    cannotEncode = 4,     // "Cannot encode that audio."
    encodeFailed = 6,     // "Encode failed."
    unsupportedFormat = 7 // "Unsupported audio format."
};

QString describe(Error error);

struct WorkingFormat {
    int sampleRate = 44100;
    int channels = 1;
};
// The rule above, from the source's stream description (0 = not given).
WorkingFormat workingFormat(int sourceRate, int sourceChannels);

// Takes ownership of destinationFd. Returns Error::none when the complete file was written.
// A cancelled write returns Error::encodeFailed; the caller deletes the copy after any failure.
Error writeNormalizedAudio(const QString &source, int destinationFd, float gain,
                           const std::atomic<bool> *cancel = nullptr);
} // namespace LoudnessNormalizer
