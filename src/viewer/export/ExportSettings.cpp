#include "viewer/export/ExportSettings.h"

#include "platform/UserDefaults.h"

#include <cmath>

void ExportSettings::store(UserDefaults &defaults, const ExportConfiguration &c, bool bakeLUT)
{
    defaults.setValue(QStringLiteral("exportBurnTelemetryBar"), Json(c.burnTelemetryBar));
    defaults.setValue(QStringLiteral("exportBurnGMeter"), Json(c.burnGMeter));
    defaults.setValue(QStringLiteral("exportBurnZBounce"), Json(c.burnZBounce));
    defaults.setValue(QStringLiteral("exportBurnEnergyBar"), Json(c.burnEnergyBar));
    defaults.setValue(QStringLiteral("exportBurnMap"), Json(c.burnMap));
    defaults.setValue(QStringLiteral("exportMapFadeEdges"), Json(c.mapFadeEdges));
    defaults.setValue(QStringLiteral("exportMapRefreshInterval"), Json(c.mapRefreshInterval));
    defaults.setValue(QStringLiteral("exportBurnTimestamp"), Json(c.burnTimestamp));
    defaults.setValue(QStringLiteral("exportTimestampFormat"),
                      Json(c.timestampFormat.rawValue().toStdString()));
    defaults.setValue(QStringLiteral("exportSpeedUnit"), Json(c.speedUnit.rawValue().toStdString()));
    defaults.setValue(QStringLiteral("exportBlurLicensePlates"), Json(c.blurLicensePlates));
    defaults.setValue(QStringLiteral("exportBurnPromoBadge"), Json(c.burnPromoBadge));
    defaults.setValue(QStringLiteral("exportBurnHUD"), Json(c.burnHUD));
    defaults.setValue(QStringLiteral("exportBakeLUT"), Json(bakeLUT));
}

double ExportSettings::sanitisedRefreshInterval(std::optional<double> stored)
{
    return stored && std::isfinite(*stored) && *stored > 0 ? *stored : 0.5;
}

ExportSettings::StartValues ExportSettings::read(const UserDefaults &defaults, bool plateTrackInRange,
                                                 bool lutAvailable)
{
    StartValues v;
    v.mapFadeEdges = defaults.boolValue(QStringLiteral("exportMapFadeEdges")).value_or(true);
    v.mapRefreshInterval =
        sanitisedRefreshInterval(defaults.doubleValue(QStringLiteral("exportMapRefreshInterval")));
    if (auto raw = defaults.string(QStringLiteral("exportTimestampFormat")))
        v.timestampFormat = TimestampFormat::fromRawValue(*raw).value_or(TimestampFormat::system);
    v.blurLicensePlates = plateTrackInRange && defaults.boolForKey(QStringLiteral("exportBlurLicensePlates"));
    v.burnPromoBadge = defaults.boolForKey(QStringLiteral("exportBurnPromoBadge"));
    v.bakeLUT = lutAvailable && defaults.boolForKey(QStringLiteral("exportBakeLUT"));
    return v;
}
