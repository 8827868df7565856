#pragma once

#include "telemetry/MomentDetector.h"

class UserDefaults;

// The user's choices for moments in the settings: "MomentSensitivity" ("low", "normal", "high")
// and "MomentKindsOff" (the keys of the kinds switched off). Anything missing or unknown reads as
// the default: normal, every kind on.
namespace momentsettings
{

inline constexpr const char *sensitivityKey = "MomentSensitivity";
inline constexpr const char *kindsOffKey = "MomentKindsOff";

MomentPreferences load(const UserDefaults &defaults);
void store(UserDefaults &defaults, const MomentPreferences &preferences);
// Whether a changed settings key is one of these.
bool isMomentKey(const QString &key);

} // namespace momentsettings
