#pragma once

#include "model/ExportConfiguration.h"
#include "model/TimestampFormat.h"

class UserDefaults;

// The export options remembered in the user defaults: fourteen keys written on every export
// and the six the export dialog reads back as its start values, and the three of the camera
// choice ("exportCameraMode", "exportMosaicSize", "exportCameraNames"), written with them and read
// back. Which cameras "Choose…" picked belongs to the event and lives in its sidecar.
namespace ExportSettings
{
// Writes all fourteen keys, in their fixed order, then the three of the camera choice, from the
// dialog's state (`bakeLUT` is the dialog's LUT switch; the LUT itself is not stored). No key is
// ever removed.
void store(UserDefaults &defaults, const ExportConfiguration &dialogState, bool bakeLUT);

// The dialog's start values read from the defaults.
struct StartValues {
    bool mapFadeEdges = true;        // true when absent
    double mapRefreshInterval = 0.5; // 0.5 when absent, not finite or not positive
    TimestampFormat timestampFormat = TimestampFormat::system;
    bool blurLicensePlates = false; // only taken when a plate track lies in the range
    bool burnPromoBadge = false;
    bool bakeLUT = false; // only taken with an active, not bypassed LUT
    // The camera choice: "Edited Camera", 1920×1080 and names on when absent or not understood
    // (a size not offered reads as absent). The chosen cameras are the event's (left empty here).
    ExportCameras cameras;
};
StartValues read(const UserDefaults &defaults, bool plateTrackInRange, bool lutAvailable);

// The stored words of the camera modes: "edited", "all", "frontFocus", "chosen".
QString cameraModeRawValue(ExportCameraMode mode);
std::optional<ExportCameraMode> cameraModeFromRawValue(const QString &raw);

// A stored refresh interval as the export uses it: finite and positive, else 0.5.
double sanitisedRefreshInterval(std::optional<double> stored);
} // namespace ExportSettings
