// The audio file readers (the player's decoder and the whole-file PCM reader behind waveforms,
// loudness and music import): reads stay within what was asked, and a bounded amount of output
// is pulled so a hostile file cannot hold the replay for long.

#include "FuzzTarget.h"

#include "platform/audio/AudioFileDecoder.h"
#include "platform/audio/AudioPcmReader.h"

#include <vector>

namespace
{
// Ten seconds of 48 kHz output at most from each reader.
constexpr int kFuzzAudioChunkFrames = 4800;
constexpr int kFuzzAudioMaxChunks = 100;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::asFile(data, size, QStringLiteral("in.audio"));
    std::vector<float> buffer(size_t(kFuzzAudioChunkFrames) * 8);

    if (auto decoder = AudioFileDecoder::open(path, 48000)) {
        fuzz::check(decoder->duration() >= 0, "no negative length");
        for (int i = 0; i < kFuzzAudioMaxChunks; ++i) {
            const int n = decoder->read(buffer.data(), kFuzzAudioChunkFrames);
            fuzz::check(n >= -1 && n <= kFuzzAudioChunkFrames, "a read stays within what was asked");
            if (n <= 0)
                break;
        }
        decoder->seek(0.5);
        fuzz::check(decoder->read(buffer.data(), 16) <= 16,
                    "a read after a seek stays within what was asked");
    }

    bool noAudio = false;
    if (auto reader = AudioPcmReader::open(path, nullptr, &noAudio)) {
        fuzz::check(reader->duration() >= 0, "no negative length");
        if (reader->setOutput(48000, 2)) {
            fuzz::check(reader->outputChannels() == 2, "the asked channels");
            for (int i = 0; i < kFuzzAudioMaxChunks; ++i) {
                const int n = reader->read(buffer.data(), kFuzzAudioChunkFrames);
                fuzz::check(n >= -1 && n <= kFuzzAudioChunkFrames, "a read stays within what was asked");
                if (n <= 0)
                    break;
            }
            // The waveform samples a long file's remainder by seeking.
            if (reader->seek(0.5))
                fuzz::check(reader->read(buffer.data(), 16) <= 16,
                            "a read after a seek stays within what was asked");
        }
    }
    return 0;
}
