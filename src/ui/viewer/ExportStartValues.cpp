/*
 * Builds the export sheet's starting choices from saved preferences in UserDefaults, using a
 * fallback for any missing key, and combines them with the event's plates, in/out range and LUT
 * state.
 */
#include "ui/viewer/ExportStartValues.h"

#include "platform/UserDefaults.h"
#include "ui/viewer/PlateStamping.h"

#include <cmath>

ExportStartValues ExportStartValues::make(const UserDefaults &d, const Event &e, const QStringList &formats)
{
    // The fallback applies only when the key is absent.
    auto flag = [&](const char *key, bool fallback) {
        return d.boolValue(QString::fromLatin1(key)).value_or(fallback);
    };
    ExportStartValues v;
    const bool hud = flag("showHUD", false);
    v.burnHUD = hud;
    // The HUD replaces the telemetry bar, G-meter and Z-bounce; the energy bar, map and timestamp
    // are independent of it.
    v.burnTelemetryBar = flag("showTelemetryBar", true) && !hud;
    v.burnGMeter = flag("showGMeter", true) && !hud;
    v.burnZBounce = flag("showZBounce", true) && !hud;
    v.burnEnergyBar = flag("showEnergyBar", true);
    v.burnMap = flag("showMap", true);
    v.burnTimestamp = flag("showTimestamp", true);
    // Present keys are used as stored, a false or a 0 included.
    v.mapFadeEdges = flag("exportMapFadeEdges", true);
    if (const auto interval = d.doubleValue(QStringLiteral("exportMapRefreshInterval")))
        v.mapRefreshInterval = *interval;
    const QString format = d.string(QStringLiteral("exportTimestampFormat")).value_or(QString());
    // A missing or unlisted stored format falls back to "System".
    v.timestampFormat = formats.contains(format) ? format : QStringLiteral("System");
    v.burnPromoBadge = flag("exportBurnPromoBadge", false);

    bool plates = false;
    // Without in or out points, any plate track counts. Otherwise the range runs from the in point
    // (default 0) to the out point, else the duration, else 0.
    if (!e.inPoint && !e.outPoint) {
        plates = !e.plateTracks.empty();
    } else {
        const double start = e.inPoint && e.inPoint->isNumeric() ? e.inPoint->seconds() : 0.0;
        const double end = e.outPoint && e.outPoint->isNumeric()
                               ? e.outPoint->seconds()
                               : (e.duration.isNumeric() ? e.duration.seconds() : 0.0);
        plates = platestamping::tracksReachRange(e.plateTracks, start, end);
    }
    // Blurring starts on only when the preference is set and plates reach the export range.
    v.blurLicensePlates = flag("exportBlurLicensePlates", false) && plates;
    // Baking starts on only with an active LUT that is not bypassed and the export preference set.
    v.bakeLUT = e.hasActiveLUT && !flag("lutBypassed", false) && flag("exportBakeLUT", false);
    return v;
}
