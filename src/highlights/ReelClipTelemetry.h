#pragma once

#include "highlights/CompilationClip.h"
#include "model/MinuteDurations.h"
#include "telemetry/TelemetrySample.h"

#include <QString>

#include <map>
#include <vector>

class UserDefaults;

// The two small services the reel build calls per clip and per reel.
namespace reelclipdata
{
// Event folder path (as stored in the clip) -> that folder's minute durations, measured once
// per build.
using MinuteDurationsByFolder = std::map<QString, MinuteDurations>;

// The whole event's telemetry for a clip that burns any of the seven overlays (the map
// included); empty, and nothing read, otherwise. Blocks on file access; never fails.
std::vector<TelemetrySample> loadClipTelemetry(const CompilationClip &clip, MinuteDurationsByFolder &cache);

// "exportMapRefreshInterval" in seconds, 0.5 when absent. A value that is not a positive
// finite number also reads as 0.5 (it would give no usable step count).
double mapRefreshInterval(const UserDefaults &defaults);
} // namespace reelclipdata
