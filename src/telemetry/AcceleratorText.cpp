#include "telemetry/AcceleratorText.h"

#include "telemetry/TelemetrySample.h"

#include <cstdio>

QString acceleratorText(const TelemetrySample &sample)
{
    using State = TelemetrySample::AutopilotState;
    const bool autopilotEngaged = sample.autopilotState && *sample.autopilotState != State::none;
    if (autopilotEngaged && sample.acceleratorPosition < 1.0f)
        return QStringLiteral("AP");
    // The C library's conversion, so exact halves round as printf rounds them.
    char text[64];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(sample.acceleratorPosition));
    return QString::fromLatin1(text);
}
