#pragma once

#include "model/ExportConfiguration.h"
#include "model/TimestampFormat.h"

class UserDefaults;

// The export options remembered in the user defaults: fourteen keys written on every export
// and the six the export dialog reads back as its start values.
namespace ExportSettings
{
// Writes all fourteen keys, in their fixed order, from the dialog's state (`bakeLUT` is the
// dialog's LUT switch; the LUT itself is not stored). No key is ever removed.
void store(UserDefaults &defaults, const ExportConfiguration &dialogState, bool bakeLUT);

// The dialog's start values read from the defaults.
struct StartValues {
    bool mapFadeEdges = true;        // true when absent
    double mapRefreshInterval = 0.5; // 0.5 when absent, not finite or not positive
    TimestampFormat timestampFormat = TimestampFormat::system;
    bool blurLicensePlates = false; // only taken when a plate track lies in the range
    bool burnPromoBadge = false;
    bool bakeLUT = false; // only taken with an active, not bypassed LUT
};
StartValues read(const UserDefaults &defaults, bool plateTrackInRange, bool lutAvailable);

// A stored refresh interval as the export uses it: finite and positive, else 0.5.
double sanitisedRefreshInterval(std::optional<double> stored);
} // namespace ExportSettings
