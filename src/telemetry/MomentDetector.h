#pragma once

#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetryTrack.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// The moments of a drive that a user looks for: hard braking, hard acceleration, swerves,
// Autopilot hand-overs, sudden stops, and the moment the car saved the event.
enum class MomentKind : int {
    hardBraking = 0,
    hardAcceleration,
    swerve,
    autopilotOff,
    suddenStop,
    saved,
    sentry,
};
inline constexpr int kMomentKindCount = 7;

// Every kind, in the order lists and menus show them.
std::array<MomentKind, kMomentKindCount> allMomentKinds();
// "Hard Braking", "Hard Acceleration", "Swerve", "Autopilot Off", "Sudden Stop", "Saved", "Sentry".
QString momentKindName(MomentKind kind);
// The key kept in settings and caches ("hardBraking", ...); stable across versions.
QString momentKindKey(MomentKind kind);
std::optional<MomentKind> momentKindFromKey(const QString &key);
// The words a search for the kind matches ("braking", "swerve", "autopilot", "stop", ...).
QStringList momentKindSearchWords(MomentKind kind);

// The unit of a moment's severity.
enum class MomentUnit : int {
    none,                   // the save moment
    metresPerSecondSquared, // braking, acceleration, a swerve's lateral acceleration
    degreesPerSecond,       // a swerve found from the steering wheel
    metresPerSecond,        // the speed at an Autopilot hand-over or a sudden stop
};
// "", "m/s²", "°/s", "m/s": the text stored in the moment caches and printed by the tools.
QString momentUnitText(MomentUnit unit);
// The unit of a stored text; nothing for any other text.
std::optional<MomentUnit> momentUnitFromText(const QString &text);

// One moment found: times in the event's source seconds.
struct Moment {
    MomentKind kind = MomentKind::hardBraking;
    double start = 0;
    double peak = 0;
    double end = 0;
    // The peak value in SI units, in `unit`; 0 for the save moment.
    double severity = 0;
    MomentUnit unit = MomentUnit::none;
    QString camera; // the camera that shows it best ("Front", "Rear", "Left Repeater", ...)
    QString text;   // the kind's name, or the kind with its detail ("Autopilot Off (Brake)")

    friend bool operator==(const Moment &, const Moment &) = default;
};

// The thresholds of every kind, in one table. `scaled` applies a sensitivity: each threshold
// that a stronger event passes (rates, the speed a sudden stop starts from) is multiplied by the
// factor; speeds that only say the car is moving are kept.
struct MomentThresholds {
    double brakingRate = 3.9; // m/s² (0.4 g), averaged over brakingSeconds
    double brakingSeconds = 0.4;
    double accelerationRate = 3.5; // m/s², averaged over accelerationSeconds
    double accelerationSeconds = 0.5;
    double lateralAcceleration = 3.5; // m/s², speed × heading rate
    double lateralMinSpeed = 20;      // km/h
    double steeringRate = 180;        // °/s of the steering wheel
    double steeringMinSpeed = 30;     // km/h
    double autopilotMinSpeed = 5;     // km/h
    double stopFromSpeed = 40;        // km/h
    double stopToSpeed = 2;           // km/h
    double stopWithinSeconds = 6;
    double joinSeconds = 2;   // moments of one kind closer than this are one
    double maxGapSeconds = 1; // no rate is taken across a longer gap between samples
    // Beyond what a car can do: a rate past these is a glitch (a GPS jump, a reset), not a moment.
    double maxPlausibleRate = 14.7;         // m/s² (1.5 g)
    double maxPlausibleHeadingRate = 120;   // °/s
    double maxPlausibleSteeringRate = 1500; // °/s

    MomentThresholds scaled(double factor) const;
    friend bool operator==(const MomentThresholds &, const MomentThresholds &) = default;
};

// "Low", "Normal", "High": thresholds × 1.25, 1, 0.8.
enum class MomentSensitivity : int { low = 0, normal = 1, high = 2 };
double momentSensitivityFactor(MomentSensitivity sensitivity);
QString momentSensitivityName(MomentSensitivity sensitivity);

// What the user chose in the settings: the sensitivity and the kinds that are looked for.
struct MomentPreferences {
    MomentSensitivity sensitivity = MomentSensitivity::normal;
    std::array<bool, kMomentKindCount> enabled{true, true, true, true, true, true, true};

    bool isEnabled(MomentKind kind) const { return enabled[size_t(kind)]; }
    MomentThresholds thresholds() const;
    // The moments of `all` whose kind is enabled and that pass this sensitivity (all was found
    // at the most sensitive setting, so a stored list serves every choice).
    std::vector<Moment> filter(const std::vector<Moment> &all) const;
    friend bool operator==(const MomentPreferences &, const MomentPreferences &) = default;
};

// Where the car's own save is: the source time that event.json's timestamp names, and its reason.
struct SaveMark {
    double seconds = 0;
    QString reason; // event.json's "reason", raw
};

// Finds moments in an event's telemetry. Pure: no I/O, no shared state, any thread.
//
// Bad telemetry never invents a moment: samples with a value that is not finite, a position at
// 0,0 among real positions, samples out of order or repeated are left out, and no rate is taken
// across a gap longer than maxGapSeconds or past what a car can do.
class MomentDetector
{
  public:
    // Bumped whenever a change would find other moments in the same telemetry: stored lists of
    // an older version are found again.
    static constexpr int kVersion = 2;

    explicit MomentDetector(MomentThresholds thresholds = {}) : m_thresholds(thresholds) {}

    // The moments in time order (by peak). `samples` in source time as the loader gives them.
    std::vector<Moment> find(const std::vector<TelemetrySample> &samples,
                             const std::optional<SaveMark> &save = std::nullopt) const;
    // The moments of the samples a track holds, as of the list its samples() gives, without
    // making that list. Parts the track let go are decoded with `load` one after another (see
    // TelemetryTrack::forEachSample): the moments of every part decoded, in bounded memory. The
    // only I/O is what `load` does.
    std::vector<Moment> find(const TelemetryTrack &track, const std::optional<SaveMark> &save = std::nullopt,
                             const TelemetryTrack::PartLoader &load = {}) const;

    // The text of a save reason: "Saved with the dashcam button", "Sentry: object detected", or
    // the raw reason.
    static QString saveReasonText(const QString &reason);
    // Whether a reason names a Sentry event rather than a save.
    static bool isSentryReason(const QString &reason);

    // The severity as a user reads it: "0.52 g" for rates, "at 87 km/h" for speeds, "240°/s".
    static QString severityText(const Moment &moment);

  private:
    MomentThresholds m_thresholds;
};
