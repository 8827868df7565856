/*
 * Builds a 16-bit PCM WAV file in memory and writes it to `path`: a 44-byte RIFF header, then the
 * frames with their channel samples interleaved. Every channel of frame i carries the same
 * value(i). Returns true only when the file opened and the whole buffer was written.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>

// A 16-bit PCM WAV written by hand for audio tests; sample i of every channel is value(i).
inline bool writeTestWav(const QString &path, int rate, int channels, int frames,
                         const std::function<int16_t(int)> &value)
{
    QByteArray data;
    auto u32 = [&](uint32_t v) { data.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { data.append(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t bytes = uint32_t(frames * channels * 2);
    data.append("RIFF");
    // The RIFF size counts everything after this field: the 36 header bytes still to come plus the
    // sample data. For example, 100 frames of stereo give 400 data bytes and a RIFF size of 436.
    u32(36 + bytes);
    data.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    data.append("data");
    u32(bytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            u16(uint16_t(value(i)));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
