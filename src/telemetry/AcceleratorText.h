#pragma once

#include <QString>

struct TelemetrySample;

// The accelerator label of one telemetry sample: "AP" while Autopilot (self-driving, autosteer
// or TACC) drives and the pedal is below 1 %, otherwise the pedal position as a whole
// percentage ("37%", printf "%.0f%%").
QString acceleratorText(const TelemetrySample &sample);
