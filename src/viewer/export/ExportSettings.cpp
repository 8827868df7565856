/*
 * Saves the export dialog's choices to UserDefaults as Json values and reads back its start values
 * with fallbacks. Camera modes go through one word table in both directions. The mosaic size is
 * stored as "WxH" text and matched back only against the offered sizes.
 */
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
    // Enum-like values are stored as their raw value strings, converted to std::string for Json.
    defaults.setValue(QStringLiteral("exportTimestampFormat"),
                      Json(c.timestampFormat.rawValue().toStdString()));
    defaults.setValue(QStringLiteral("exportSpeedUnit"), Json(c.speedUnit.rawValue().toStdString()));
    defaults.setValue(QStringLiteral("exportBlurLicensePlates"), Json(c.blurLicensePlates));
    defaults.setValue(QStringLiteral("exportBurnPromoBadge"), Json(c.burnPromoBadge));
    defaults.setValue(QStringLiteral("exportBurnHUD"), Json(c.burnHUD));
    defaults.setValue(QStringLiteral("exportBakeLUT"), Json(bakeLUT));
    defaults.setValue(QStringLiteral("exportCameraMode"),
                      Json(cameraModeRawValue(c.cameras.mode).toStdString()));
    // A 1920×1080 mosaic is stored as "1920x1080", the same text that read() compares against.
    defaults.setValue(
        QStringLiteral("exportMosaicSize"),
        Json(QStringLiteral("%1x%2").arg(c.cameras.size.width()).arg(c.cameras.size.height()).toStdString()));
    defaults.setValue(QStringLiteral("exportCameraNames"), Json(c.cameras.cameraNames));
}

namespace
{
// One table serves both directions, so writing and reading always use the same words.
const std::pair<ExportCameraMode, const char *> kCameraModes[] = {
    {ExportCameraMode::edited, "edited"},
    {ExportCameraMode::all, "all"},
    {ExportCameraMode::frontFocus, "frontFocus"},
    {ExportCameraMode::chosen, "chosen"}};
} // namespace

QString ExportSettings::cameraModeRawValue(ExportCameraMode mode)
{
    for (const auto &[m, word] : kCameraModes)
        if (m == mode)
            return QString::fromLatin1(word);
    // A mode not found in the table is stored as "edited".
    return QStringLiteral("edited");
}

std::optional<ExportCameraMode> ExportSettings::cameraModeFromRawValue(const QString &raw)
{
    for (const auto &[m, word] : kCameraModes)
        if (raw == QLatin1String(word))
            return m;
    // An unknown word gives nothing, and read() then falls back to edited.
    return std::nullopt;
}

double ExportSettings::sanitisedRefreshInterval(std::optional<double> stored)
{
    // Absent, NaN, infinity, 0 or -1 give 0.5, while 2.0 stays 2.0.
    return stored && std::isfinite(*stored) && *stored > 0 ? *stored : 0.5;
}

ExportSettings::StartValues ExportSettings::read(const UserDefaults &defaults, bool plateTrackInRange,
                                                 bool lutAvailable)
{
    StartValues v;
    // The optional from boolValue lets an absent key mean true here.
    v.mapFadeEdges = defaults.boolValue(QStringLiteral("exportMapFadeEdges")).value_or(true);
    v.mapRefreshInterval =
        sanitisedRefreshInterval(defaults.doubleValue(QStringLiteral("exportMapRefreshInterval")));
    // A missing key keeps the struct's default, and an unrecognised word falls back to system.
    if (auto raw = defaults.string(QStringLiteral("exportTimestampFormat")))
        v.timestampFormat = TimestampFormat::fromRawValue(*raw).value_or(TimestampFormat::system);
    // The stored switch counts only when a plate track lies in range, so a stored true alone
    // cannot turn blur on.
    v.blurLicensePlates = plateTrackInRange && defaults.boolForKey(QStringLiteral("exportBlurLicensePlates"));
    v.burnPromoBadge = defaults.boolForKey(QStringLiteral("exportBurnPromoBadge"));
    // The same gating applies here: the stored LUT switch needs a LUT to be available.
    v.bakeLUT = lutAvailable && defaults.boolForKey(QStringLiteral("exportBakeLUT"));
    if (auto raw = defaults.string(QStringLiteral("exportCameraMode")))
        v.cameras.mode = cameraModeFromRawValue(*raw).value_or(ExportCameraMode::edited);
    // Each offered size is formatted the way store() writes it. A stored size that matches none
    // leaves the default.
    if (auto raw = defaults.string(QStringLiteral("exportMosaicSize"))) {
        for (const QSize &offered : exportcameras::offeredSizes())
            if (*raw == QStringLiteral("%1x%2").arg(offered.width()).arg(offered.height()))
                v.cameras.size = offered;
    }
    v.cameras.cameraNames = defaults.boolValue(QStringLiteral("exportCameraNames")).value_or(true);
    return v;
}
