#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class AudioResampler;
class MediaInput;

// Decodes the first audio stream of an outside file into interleaved float32 stereo at a chosen
// output rate. Seeks are sample exact: the samples before the asked position are dropped after
// the demuxer's (coarser) seek. Worker threads only: it reads the file.
class AudioFileDecoder
{
  public:
    // What a file cut short (it holds well less than its header states, AudioLengthCheck)
    // gets: refused at the open with the reason, as every reader of outside audio refuses it,
    // or read for what it holds (a camera's own sound, whose minute may have been cut off).
    enum class Length { whole, asItIs };
    static std::unique_ptr<AudioFileDecoder> open(const QString &path, int outputRate,
                                                  QString *error = nullptr, Length length = Length::whole);
    ~AudioFileDecoder();

    // The file's length in seconds, 0 when the container does not say.
    double duration() const { return m_duration; }
    int outputRate() const { return m_outRate; }

    // Changes the output rate; takes effect from the next seek. A rate other than the engine's
    // plays the file faster or slower (varispeed).
    void setOutputRate(int rate);

    // Positions the decoder so the next read starts at `seconds` into the file (clamped at 0).
    bool seek(double seconds);

    // Reads up to maxFrames stereo frames into out. Returns the frames read, 0 at the end of the
    // file, -1 on a read or decode error.
    int read(float *out, int maxFrames);
    // Packets handed to the decoder so far: the work done, whatever the clock says.
    int64_t packetsDecoded() const { return m_packetsDecoded; }

  private:
    AudioFileDecoder() = default;
    bool configureResampler();
    int decodeMore(); // 1 produced, 0 end, -1 error
    void convert(const AVFrame *frame);

    std::unique_ptr<MediaInput> m_input;
    AVCodecContext *m_codec = nullptr;
    std::unique_ptr<AudioResampler> m_resampler;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_stream = -1;
    int m_outRate = 48000;
    double m_duration = 0;
    double m_timeBase = 0;
    double m_seekTarget = -1; // file seconds still to reach after a seek; <0 none
    bool m_inputEnded = false;
    bool m_flushed = false;
    int64_t m_packetsDecoded = 0;
    std::vector<float> m_pending; // interleaved converted frames not yet read
    size_t m_pendingRead = 0;
};
