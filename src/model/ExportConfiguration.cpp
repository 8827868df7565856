/*
 * Frames must be redrawn for a mosaic, for any overlay, blur or badge switch, or for a LUT that
 * can grade.
 */
#include "model/ExportConfiguration.h"

bool ExportConfiguration::requiresRendering() const
{
    if (cameras.isMosaic())
        return true;
    if (burnTelemetryBar || burnGMeter || burnZBounce || burnEnergyBar || burnMap || burnTimestamp ||
        blurLicensePlates || burnPromoBadge || burnHUD)
        return true;
    return activeLUT.has_value() && activeLUT->isUsable();
}
