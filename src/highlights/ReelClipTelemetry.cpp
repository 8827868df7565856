/*
 * Supplies the per-clip telemetry and the map refresh step for a reel build. Telemetry needs the
 * event's minute durations, which are resolved at most once per folder path through the caller's
 * cache.
 */
#include "highlights/ReelClipTelemetry.h"

#include "model/CameraSources.h"
#include "platform/UserDefaults.h"
#include "telemetry/TelemetryLoader.h"

#include <QDir>

#include <cmath>

namespace reelclipdata
{

std::vector<TelemetrySample> loadClipTelemetry(const CompilationClip &clip, MinuteDurationsByFolder &cache)
{
    if (!clip.burnsAnything() || !QDir::isAbsolutePath(clip.eventFolderPath))
        return {};
    // Keyed by the stored path text, so two spellings of one folder are resolved separately.
    auto it = cache.find(clip.eventFolderPath);
    if (it == cache.end())
        it =
            cache
                .emplace(clip.eventFolderPath, CameraSources::resolve(clip.eventFolderPath).minuteDurations())
                .first;
    return TelemetryLoader::loadTelemetry(clip.eventFolderPath, it->second);
}

double mapRefreshInterval(const UserDefaults &defaults)
{
    const QString key = QStringLiteral("exportMapRefreshInterval");
    if (!defaults.contains(key))
        return 0.5;
    const double value = defaults.doubleForKey(key);
    return std::isfinite(value) && value > 0 ? value : 0.5;
}

} // namespace reelclipdata
