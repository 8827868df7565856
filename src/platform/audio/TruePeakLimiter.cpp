#include "platform/audio/TruePeakLimiter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// 4x oversampling: the three in-between phases of a 16-tap windowed sinc.
constexpr int kTaps = 16;
constexpr int kHalf = kTaps / 2; // the estimate for a frame needs kHalf frames after it
constexpr int kPhases = 3;

struct Interpolator {
    std::array<std::array<float, kTaps>, kPhases> h{};
    double bound = 1; // the largest gain any phase can give a full-scale input
    Interpolator()
    {
        constexpr double pi = 3.14159265358979323846;
        for (int p = 0; p < kPhases; ++p) {
            const double f = double(p + 1) / 4.0;
            double sum = 0, absSum = 0;
            for (int k = 0; k < kTaps; ++k) {
                // Tap k weighs frame m - (kHalf - 1) + k for the point m + f.
                const double x = double(k - (kHalf - 1)) - f;
                const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
                const double w = 0.5 * (1 + std::cos(pi * x / (kHalf + 0.5))); // Hann
                h[size_t(p)][size_t(k)] = float(sinc * w);
                sum += sinc * w;
            }
            for (int k = 0; k < kTaps; ++k) {
                h[size_t(p)][size_t(k)] = float(h[size_t(p)][size_t(k)] / sum); // unity at DC
                absSum += std::abs(h[size_t(p)][size_t(k)]);
            }
            bound = std::max(bound, absSum);
        }
    }
};

const Interpolator &interpolator()
{
    static const Interpolator i;
    return i;
}

// The largest in-between value of one channel around frame m, from the kTaps frames
// m - (kHalf - 1) ... m + kHalf held in `window` (oldest first).
double betweenPeak(const float *window)
{
    const Interpolator &ip = interpolator();
    double peak = 0;
    for (int p = 0; p < kPhases; ++p) {
        double v = 0;
        for (int k = 0; k < kTaps; ++k)
            v += double(ip.h[size_t(p)][size_t(k)]) * window[k];
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}
} // namespace

TruePeakLimiter::TruePeakLimiter(int sampleRate, double ceilingDbfs)
    : m_ceiling(std::pow(10.0, ceilingDbfs / 20.0)),
      m_releasePerFrame(1.0 / (kRelease * std::max(sampleRate, 1))), m_historyL(size_t(kTaps) * 2, 0.0f),
      m_historyR(size_t(kTaps) * 2, 0.0f), m_delayL(size_t(kLookahead), 0.0f),
      m_delayR(size_t(kLookahead), 0.0f), m_required(size_t(kLookahead - kHalf + 1), 1.0),
      m_smoothing(size_t(kLookahead - kHalf + 1), 1.0), m_smoothingSum(double(kLookahead - kHalf + 1))
{
}

double TruePeakLimiter::requiredGain(float l, float r)
{
    // The history keeps each frame twice (at i and i + kTaps), so the last kTaps frames are
    // always one contiguous window.
    const int at = m_historyPos;
    m_historyL[size_t(at)] = m_historyL[size_t(at + kTaps)] = l;
    m_historyR[size_t(at)] = m_historyR[size_t(at + kTaps)] = r;
    m_historyPos = (m_historyPos + 1) % kTaps;
    const float *wl = m_historyL.data() + m_historyPos;
    const float *wr = m_historyR.data() + m_historyPos;
    // The frame whose neighbourhood the window centres on: kHalf frames back.
    double peak = std::max(std::abs(wl[kHalf - 1]), std::abs(wr[kHalf - 1]));
    double around = 0;
    for (int k = 0; k < kTaps; ++k)
        around = std::max(around, double(std::max(std::abs(wl[k]), std::abs(wr[k]))));
    // Quiet neighbourhoods cannot reach the ceiling between samples either.
    if (around * interpolator().bound > m_ceiling)
        peak = std::max(peak, std::max(betweenPeak(wl), betweenPeak(wr)));
    return peak > m_ceiling ? m_ceiling / peak : 1.0;
}

float TruePeakLimiter::step(float l, float r, float &outL, float &outR)
{
    const int window = kLookahead - kHalf + 1;
    const size_t slot = size_t(m_frame % window);
    const double required = requiredGain(l, r);
    m_below += int(required < 1.0) - int(m_required[slot] < 1.0);
    m_required[slot] = required;
    // The least gain any frame of the window needs, but rising no faster than the release.
    const double least = m_below > 0 ? *std::min_element(m_required.begin(), m_required.end()) : 1.0;
    m_held = std::min(least, m_held + m_releasePerFrame);
    m_smoothingSum += m_held - m_smoothing[slot];
    m_smoothing[slot] = m_held;
    const double gain = std::min(1.0, m_smoothingSum / window);
    const size_t d = size_t(m_frame % kLookahead);
    outL = float(m_delayL[d] * gain);
    outR = float(m_delayR[d] * gain);
    m_delayL[d] = l;
    m_delayR[d] = r;
    ++m_frame;
    return float(gain);
}

void TruePeakLimiter::process(const float *in, float *out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        float l, r;
        step(in[i * 2], in[i * 2 + 1], l, r);
        out[i * 2] = l;
        out[i * 2 + 1] = r;
    }
}

void TruePeakLimiter::flush(float *out)
{
    for (int i = 0; i < kLookahead; ++i)
        step(0, 0, out[i * 2], out[i * 2 + 1]);
}

double TruePeakLimiter::truePeak(const float *interleaved, int64_t frames)
{
    double peak = 0;
    std::array<float, kTaps> wl{}, wr{};
    for (int64_t i = 0; i < frames + kHalf; ++i) {
        std::rotate(wl.begin(), wl.begin() + 1, wl.end());
        std::rotate(wr.begin(), wr.begin() + 1, wr.end());
        wl.back() = i < frames ? interleaved[i * 2] : 0.0f;
        wr.back() = i < frames ? interleaved[i * 2 + 1] : 0.0f;
        if (i < frames)
            peak = std::max(peak, double(std::max(std::abs(wl.back()), std::abs(wr.back()))));
        peak = std::max(peak, std::max(betweenPeak(wl.data()), betweenPeak(wr.data())));
    }
    return peak;
}
