#pragma once

#include <cstdint>
#include <vector>

// A look-ahead peak limiter for interleaved float32 stereo that keeps the true peak (the peak
// between samples too, estimated by 4x oversampling) at or below a ceiling.
//
// The gain reaches what a peak needs by the time the peak is heard (a look-ahead of
// `kLookahead` frames, ramped smoothly over that span) and recovers over about `kRelease`
// seconds. Sound below the ceiling passes unchanged (gain exactly 1). The output is delayed by
// latency() frames: process() returns as many frames as it is given, the first latency() of them
// silence; flush() gives the held tail. Deterministic; one thread at a time; allocates only
// while it is made.
class TruePeakLimiter
{
  public:
    static constexpr int kLookahead = 240; // frames (5 ms at 48 kHz)
    static constexpr double kRelease = 0.08;

    TruePeakLimiter(int sampleRate, double ceilingDbfs);

    int latency() const { return kLookahead; }
    // Limits `frames` frames of in into out (both interleaved stereo; may be the same buffer).
    void process(const float *in, float *out, int frames);
    // The frames still held (latency() of them), limited, into out.
    void flush(float *out);

    // The true peak of interleaved stereo samples, linear (4x oversampled estimate).
    static double truePeak(const float *interleaved, int64_t frames);

  private:
    float step(float l, float r, float &outL, float &outR);
    double requiredGain(float l, float r);

    double m_ceiling;
    double m_releasePerFrame;
    // Recent input for the oversampling filter, per channel.
    std::vector<float> m_historyL, m_historyR;
    int m_historyPos = 0;
    // The delay line of input frames and of the per-frame release-limited minimum gain.
    std::vector<float> m_delayL, m_delayR;
    std::vector<double> m_required;  // required gains of the last kLookahead + 1 frames
    std::vector<double> m_smoothing; // the last kLookahead + 1 held gains, for the ramp
    double m_smoothingSum = 0;
    int m_below = 0;   // entries of m_required below 1
    double m_held = 1; // release-limited gain
    int64_t m_frame = 0;
};
