/*
 * Loads an event folder's telemetry with the per-minute durations its camera sources report, and
 * prints one JSON object per sample in the loader's order. Numbers pass through inspect::number,
 * flags are written as booleans, and two helpers turn the optional gear and autopilot states into
 * short text or null.
 */
#include "Inspect.h"

#include "model/CameraSources.h"
#include "platform/Json.h"
#include "telemetry/TelemetryLoader.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace
{

// Samples hold only finite numbers, but a JSON document must never carry NaN or infinity.
OrderedJson gearText(const std::optional<TelemetrySample::GearState> &gear)
{
    // A sample without a gear state gets JSON null rather than a letter.
    if (!gear)
        return nullptr;
    switch (*gear) {
    case TelemetrySample::GearState::park:
        return "P";
    case TelemetrySample::GearState::drive:
        return "D";
    case TelemetrySample::GearState::reverse:
        return "R";
    case TelemetrySample::GearState::neutral:
        return "N";
    }
    // Reached only for a value outside the four named cases, which is then written as null.
    return nullptr;
}

OrderedJson autopilotText(const std::optional<TelemetrySample::AutopilotState> &state)
{
    if (!state)
        return nullptr;
    switch (*state) {
    case TelemetrySample::AutopilotState::none:
        return "none";
    case TelemetrySample::AutopilotState::selfDriving:
        return "selfDriving";
    case TelemetrySample::AutopilotState::autosteer:
        return "autosteer";
    case TelemetrySample::AutopilotState::tacc:
        return "tacc";
    }
    // As in gearText, a value outside the named states becomes null.
    return nullptr;
}

} // namespace

int inspectTelemetry(const QStringList &args)
{
    if (args.size() != 1)
        return inspect::fail(QStringLiteral("usage: vp-inspect telemetry FOLDER"));
    const QString folder = args.first();
    if (!QFileInfo(folder).isDir())
        return inspect::fail(QStringLiteral("not a folder: ") + folder);
    // The durations let the loader place each minute's samples on the event's time line, so "t"
    // below is in event seconds.
    const MinuteDurations durations = CameraSources::resolve(folder).minuteDurations();
    OrderedJson out = OrderedJson::array();
    for (const TelemetrySample &s : TelemetryLoader::loadTelemetry(folder, durations)) {
        OrderedJson item = OrderedJson::object();
        item["t"] = inspect::number(s.time.seconds());
        item["speedKMH"] = inspect::number(s.speedKMH);
        item["lat"] = inspect::number(s.latitude);
        item["lon"] = inspect::number(s.longitude);
        item["heading"] = inspect::number(s.heading);
        item["steering"] = inspect::number(s.steeringAngle);
        item["accel"] = inspect::number(s.acceleratorPosition);
        item["brake"] = s.brakeApplied;
        item["blinkerLeft"] = s.blinkerLeft;
        item["blinkerRight"] = s.blinkerRight;
        item["gear"] = gearText(s.gearState);
        item["autopilot"] = autopilotText(s.autopilotState);
        item["ax"] = inspect::number(s.accelX);
        item["ay"] = inspect::number(s.accelY);
        item["az"] = inspect::number(s.accelZ);
        out.push_back(std::move(item));
    }
    return inspect::print(out);
}
