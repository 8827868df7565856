#pragma once

#include "model/PlateTrack.h"
#include "platform/MediaTime.h"

#include <QString>

#include <optional>
#include <vector>

class UserDefaults;

// Start values of the export options sheet, read once when it opens: the viewer's overlay
// switches and the stored export keys (with their fallbacks).
struct ExportStartValues {
    bool burnTelemetryBar = true, burnGMeter = true, burnZBounce = true, burnEnergyBar = true;
    bool burnMap = true, burnTimestamp = true, burnHUD = false;
    bool mapFadeEdges = true;
    double mapRefreshInterval = 0.5;
    QString timestampFormat = QStringLiteral("System");
    bool blurLicensePlates = false;
    bool burnPromoBadge = false;
    bool bakeLUT = false;

    struct Event {
        std::optional<MediaTime> inPoint, outPoint;
        MediaTime duration;
        std::vector<PlateTrack> plateTracks;
        bool hasActiveLUT = false;
    };
    // knownTimestampFormats: the raw values of the timestamp formats; an unknown text is "System".
    static ExportStartValues make(const UserDefaults &defaults, const Event &event,
                                  const QStringList &knownTimestampFormats);
};
