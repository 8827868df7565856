// The telemetry walk of one front file: MP4 boxes, NAL units, SEI framing and protobuf, then the
// samples made from what it found. Every number in a sample must be finite and one a car can
// report.

#include "FuzzTarget.h"

#include "platform/ByteSource.h"
#include "telemetry/TelemetryLoader.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using TL = TelemetryLoader;
    MemoryByteSource source({data, size});
    const auto payloads = TL::readSeiPayloads(source);
    fuzz::check(payloads.has_value(), "a source in memory never fails a read");
    fuzz::check(payloads->size() <= TL::kMaxPayloadsPerFile, "payloads within the bound");

    // The same bytes as a bare NAL stream too, as the step functions read it.
    for (const auto codec : {TL::VideoCodec::h264, TL::VideoCodec::h265})
        TL::collectSeiPayloads({data, size}, codec);

    const int64_t base = TL::baseFrame(*payloads);
    std::vector<TelemetrySample> samples;
    std::optional<TL::DecodedFrame> previous;
    for (const TL::SeiPayload &payload : *payloads) {
        const auto frame = TL::decodeFrame(payload, base, 0.0, 36.0);
        if (!frame)
            continue;
        samples.push_back(TL::makeSample(*frame, previous ? &*previous : nullptr));
        previous = frame;
    }
    TL::smoothSpeeds(samples);
    for (const TelemetrySample &s : samples) {
        for (const double v :
             {s.speedKMH, s.latitude, s.longitude, s.heading, double(s.steeringAngle),
              double(s.acceleratorPosition), double(s.accelX), double(s.accelY), double(s.accelZ)})
            fuzz::check(std::isfinite(v), "every number in a sample is finite");
        fuzz::check(std::fabs(s.latitude) <= 90 && std::fabs(s.longitude) <= 180, "positions on the globe");
        fuzz::check(s.speedKMH <= TL::kMaxSpeedMetresPerSecond * 3.6, "speeds a car can drive");
        fuzz::check(std::fabs(s.heading) <= TL::kMaxHeadingDegrees, "headings within a turn");
    }
    return 0;
}
