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
Json number(double value)
{
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json gearText(const std::optional<TelemetrySample::GearState> &gear)
{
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
    return nullptr;
}

Json autopilotText(const std::optional<TelemetrySample::AutopilotState> &state)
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
    return nullptr;
}

} // namespace

int inspectTelemetry(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vp-inspect telemetry FOLDER\n");
        return 1;
    }
    const QString folder = args.first();
    if (!QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "vp-inspect: not a folder: %s\n", folder.toLocal8Bit().constData());
        return 1;
    }
    const MinuteDurations durations = CameraSources::resolve(folder).minuteDurations();
    Json out = Json::array();
    for (const TelemetrySample &s : TelemetryLoader::loadTelemetry(folder, durations)) {
        Json item = Json::object();
        item["t"] = number(s.time.seconds());
        item["speedKMH"] = number(s.speedKMH);
        item["lat"] = number(s.latitude);
        item["lon"] = number(s.longitude);
        item["heading"] = number(s.heading);
        item["steering"] = number(s.steeringAngle);
        item["accel"] = number(s.acceleratorPosition);
        item["brake"] = s.brakeApplied;
        item["blinkerLeft"] = s.blinkerLeft;
        item["blinkerRight"] = s.blinkerRight;
        item["gear"] = gearText(s.gearState);
        item["autopilot"] = autopilotText(s.autopilotState);
        item["ax"] = number(s.accelX);
        item["ay"] = number(s.accelY);
        item["az"] = number(s.accelZ);
        out.push_back(std::move(item));
    }
    const QByteArray text = json::dump(out);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
