#include "sample/SampleFootage.h"

#include <algorithm>
#include <cmath>

namespace sample
{

namespace
{

// SplitMix64: tiny, fast and identical on every platform, unlike the standard distributions.
class Random
{
  public:
    explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E5Full) {}

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Roughly normal (sum of uniforms), cheap and deterministic.
    double jitter(double sigma)
    {
        return (uniform() + uniform() + uniform() + uniform() - 2.0) * sigma * 1.732;
    }

  private:
    uint64_t m_state;
};

constexpr double kWheelBase = 2.9;    // metres
constexpr double kSteeringRatio = 15; // steering-wheel degrees per road-wheel degree
constexpr double kMaxAccel = 3.5;     // m/s², brisk but ordinary
constexpr double kMaxBrake = 5.0;     // m/s²
constexpr double kMetresPerDegree = 111320.0;
constexpr double kGravity = 9.81;

enum Gear { Park = 0, Drive = 1, Reverse = 2 };

// The scenario as fractions of the drive's length.
struct Plan {
    double cruiseSpeed;
    bool turnRight; // the big turn; the later lane change goes the other way
    double reverseEnd = 0.10;
    double driveStart = 0.12;
    double turnBlinkStart = 0.38, turnStart = 0.44, turnEnd = 0.50;
    double laneBlinkStart = 0.62, laneStart = 0.65, laneEnd = 0.68;
    double stopStart = 0.84, parkAt = 0.95;
};

struct Command {
    Gear gear;
    double targetSpeed;
    double steeringDeg; // wheel angle asked for, before wander
    bool blinkLeft = false;
    bool blinkRight = false;
    int64_t autopilot = 0;
};

double smoothBump(double x, double from, double to)
{
    if (x <= from || x >= to)
        return 0;
    const double u = (x - from) / (to - from);
    return std::sin(M_PI * u);
}

Command commandAt(const Plan &plan, double f)
{
    Command c{Park, 0, 0};
    if (f < 0.04)
        return c;
    if (f < plan.reverseEnd) {
        c.gear = Reverse;
        c.targetSpeed = f < plan.reverseEnd - 0.02 ? 1.5 : 0;
        c.steeringDeg = -90 * smoothBump(f, 0.04, plan.reverseEnd);
        return c;
    }
    if (f < plan.driveStart) {
        c.gear = f < 0.11 ? Reverse : Park;
        return c;
    }
    if (f >= plan.parkAt)
        return c;

    c.gear = Drive;
    c.targetSpeed = plan.cruiseSpeed;
    if (f >= plan.turnBlinkStart && f < plan.turnEnd) {
        c.targetSpeed = 9;
        (plan.turnRight ? c.blinkRight : c.blinkLeft) = true;
        c.steeringDeg = (plan.turnRight ? 1 : -1) * 180 * smoothBump(f, plan.turnStart, plan.turnEnd);
    }
    if (f >= plan.laneBlinkStart && f < plan.laneEnd) {
        (plan.turnRight ? c.blinkLeft : c.blinkRight) = true;
        const double sway = smoothBump(f, plan.laneStart, (plan.laneStart + plan.laneEnd) / 2) -
                            smoothBump(f, (plan.laneStart + plan.laneEnd) / 2, plan.laneEnd);
        c.steeringDeg = (plan.turnRight ? -1 : 1) * 12 * sway;
    }
    if (f >= plan.stopStart)
        c.targetSpeed = 0;

    // Autopilot cycles through its states on the open road and is off for the turn and the stop.
    if (f >= 0.20 && f < 0.28)
        c.autopilot = 3; // tacc
    else if (f >= 0.28 && f < 0.36)
        c.autopilot = 2; // autosteer
    else if (f >= 0.52 && f < 0.60)
        c.autopilot = 1; // selfDriving
    else if (f >= 0.70 && f < 0.80)
        c.autopilot = 2;
    return c;
}

} // namespace

std::vector<TelemetryFrame> simulateDrive(int frameCount, double fps, uint32_t seed, uint64_t firstFrame)
{
    std::vector<TelemetryFrame> frames;
    if (frameCount <= 0 || !(fps > 0))
        return frames;
    frames.reserve(size_t(frameCount));

    Random random(seed);
    Plan plan{random.range(24, 31), random.uniform() < 0.5};
    double latitude = random.range(37.30, 37.80);
    double longitude = random.range(-122.40, -121.90);
    double heading = random.range(0, 360);
    double speed = 0;    // magnitude, m/s
    double steering = 0; // steering-wheel degrees
    Gear gear = Park;
    const double dt = 1.0 / fps;
    const double wanderPhase = random.range(0, 2 * M_PI);

    for (int i = 0; i < frameCount; ++i) {
        const double f = frameCount > 1 ? double(i) / double(frameCount - 1) : 0;
        const double t = i * dt;
        Command command = commandAt(plan, f);
        // A gear change waits for the car to stand still: on short drives the plan can ask for
        // one while the car still rolls, so it brakes in the old gear first.
        if (command.gear != gear && speed > 0) {
            command.gear = gear;
            command.targetSpeed = 0;
        }
        gear = command.gear;

        // Speed follows its target within the car's limits.
        const double diff = command.targetSpeed - speed;
        const double accel = std::clamp(diff / dt, -kMaxBrake, kMaxAccel);
        speed = std::max(0.0, speed + accel * dt);
        const double longitudinal = accel;

        const double wander = command.gear == Drive ? 2.0 * std::sin(wanderPhase + t * 0.7) : 0;
        const double wanted = command.steeringDeg + wander;
        steering += std::clamp(wanted - steering, -360 * dt, 360 * dt);

        // Bicycle model: yaw rate from speed and road-wheel angle; reversing turns the other way.
        const double roadWheel = steering / kSteeringRatio * M_PI / 180;
        const double direction = command.gear == Reverse ? -1 : 1;
        const double yawRate = direction * speed * std::tan(roadWheel) / kWheelBase; // rad/s, clockwise
        heading = std::fmod(heading + yawRate * dt * 180 / M_PI + 360, 360);

        const double distance = direction * speed * dt;
        const double headingRad = heading * M_PI / 180;
        latitude += distance * std::cos(headingRad) / kMetresPerDegree;
        longitude += distance * std::sin(headingRad) / (kMetresPerDegree * std::cos(latitude * M_PI / 180));

        TelemetryFrame frame;
        frame.version = 1;
        frame.gearState = command.gear;
        frame.frameSeqNo = firstFrame + uint64_t(i);
        frame.vehicleSpeedMPS = float(speed);
        const bool braking =
            command.gear != Park && (accel < -0.05 || (speed == 0 && command.targetSpeed == 0));
        frame.brakeApplied = braking || command.gear == Park;
        frame.autopilotState = command.autopilot;
        if (command.autopilot == 0 && accel > 0.05)
            frame.acceleratorPedalPosition =
                float(std::clamp(12 + 60 * accel / kMaxAccel + random.jitter(1.5), 0.0, 100.0));
        else if (command.autopilot == 0 && !braking && speed > 0.5)
            frame.acceleratorPedalPosition =
                float(std::clamp(14 + speed * 0.3 + random.jitter(1.0), 0.0, 100.0));
        frame.steeringWheelAngle = float(steering);
        // Blinkers flash in the car but the telemetry reports the stalk state.
        frame.blinkerOnLeft = command.blinkLeft;
        frame.blinkerOnRight = command.blinkRight;
        frame.latitude = latitude;
        frame.longitude = longitude;
        frame.headingDeg = heading;
        // Centripetal acceleration points into the turn: left when turning left (yaw < 0).
        frame.linearAccelX = direction * longitudinal + random.jitter(0.05);
        frame.linearAccelY = -speed * yawRate * direction + random.jitter(0.05);
        frame.linearAccelZ = kGravity + random.jitter(speed > 0.5 ? 0.12 : 0.03);
        frames.push_back(frame);
    }
    return frames;
}

} // namespace sample
