#pragma once

#include <QString>

#include <cstdint>
#include <memory>

struct AVPacket;

// Writes an M4A file (the "ipod" muxer) with one AAC track encoded by FFmpeg's aac encoder from
// interleaved float32 frames. It writes through a descriptor the caller opened (typically a
// name it claimed exclusively), so nothing is ever opened again by name.
//
// Samples are passed to the encoder as they are (no clipping here). finish() flushes the
// encoder and writes the index: a file finished after a failed source (a capture that broke
// off) is a complete, readable file of what was written so far. One thread at a time.
class AudioFileWriter
{
  public:
    struct Settings {
        int sampleRate = 44100; // must be one the AAC encoder takes (see isEncoderRate)
        int channels = 1;       // 1 or 2
        int64_t bitRate = 128000;
    };

    // Takes ownership of fd (closed when the writer goes). Null with a reason when fd is not a
    // regular file (OutputTarget.h), the encoder or the muxer refuses the settings or the header
    // cannot be written. Writes that fail (a full disk, the file-size limit) fail with the
    // system's reason.
    static std::unique_ptr<AudioFileWriter> create(int fd, const Settings &settings,
                                                   QString *error = nullptr);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // Appends frames × channels samples. False on an encode or write error (then the writer
    // stays failed; finish() still tries to close the file properly).
    bool write(const float *interleaved, int frames);
    // Flushes and writes the index. False when anything failed on the way.
    bool finish();

    QString errorString() const { return m_error; }
    int64_t framesWritten() const { return m_frames; }
    const Settings &settings() const { return m_settings; }

    // Sample rates the AAC encoder accepts.
    static bool isEncoderRate(int rate);

  private:
    AudioFileWriter() = default;
    // The encoder's packet into the file (a failure is kept in errorString()).
    void mux(AVPacket *packet);
    bool fail(const QString &message);

    struct Private;
    std::unique_ptr<Private> d;
    Settings m_settings;
    int64_t m_frames = 0;
    QString m_error;
    bool m_failed = false;
    bool m_finished = false;
};
