// Moments found in the telemetry: the planted ones of a generated drive (through real files and
// the real decoder), none in a calm drive, and none made up from telemetry that is bad.

#include "telemetry/MomentDetector.h"
#include "sample/SampleFootage.h"
#include "support/DriveEvent.h"
#include "telemetry/EventMoments.h"
#include "model/CameraSources.h"
#include "telemetry/TelemetryLoader.h"
#include "telemetry/TelemetryTrack.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace moment_detector_test
{

namespace
{

// 36 samples per second; cruise() and the peak tolerances below rely on this rate.
constexpr double kFps = 36;

// A minute of telemetry: a steady cruise unless `shape` changes a sample.
std::vector<TelemetrySample> cruise(double seconds, double kmh,
                                    const std::function<void(TelemetrySample &, double)> &shape = {})
{
    // int(seconds * kFps) samples with t = i / 36, heading 90 and a drifting longitude, so
    // positions are never 0,0. autopilotState is set to none, so no hand-over appears unless
    // `shape` changes it.
    std::vector<TelemetrySample> out;
    for (int i = 0; i < int(seconds * kFps); ++i) {
        TelemetrySample s;
        const double t = i / kFps;
        s.time = MediaTime(int64_t(std::llround(t * 600)), 600);
        s.speedKMH = kmh;
        s.heading = 90;
        s.latitude = 37.5;
        s.longitude = -122.0 + t * 1e-4;
        s.autopilotState = TelemetrySample::AutopilotState::none;
        if (shape)
            shape(s, t);
        out.push_back(s);
    }
    return out;
}

// Writes an event with front and back cameras under SavedClips, with the event file only for the
// moments drive; callers treat an empty path as failure and print `error`.
QString writeDrive(const QTemporaryDir &dir, sample::DriveKind kind, QString *error)
{
    sample::EventSpec spec = driveEventSpec(kind, QDateTime(QDate(2024, 5, 1), QTime(12, 30, 45)),
                                            {QStringLiteral("front"), QStringLiteral("back")});
    spec.eventJson = kind == sample::DriveKind::moments;
    return sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec, error);
}

} // namespace

// Each planted moment is found once, near its peak, with its kind, camera and severity; nothing
// else is found.
TEST(MomentDetectorTest, FindsEveryPlantedMomentInARealDriveAndNothingElse)
{
    QTemporaryDir dir;
    QString error;
    const QString folder = writeDrive(dir, sample::DriveKind::moments, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();

    const std::vector<Moment> found = eventmoments::find(folder);
    const std::vector<sample::PlantedMoment> planted = sample::plantedMoments();
    // On failure the message lists every moment found, with kind and peak.
    ASSERT_EQ(found.size(), planted.size()) << [&] {
        std::string list;
        for (const Moment &m : found)
            list += momentKindName(m.kind).toStdString() + " at " + std::to_string(m.peak) + "; ";
        return list;
    }();
    for (size_t i = 0; i < planted.size(); ++i) {
        SCOPED_TRACE(planted[i].kind.toStdString());
        // Compares in order, so moments must come back sorted the way plantedMoments lists them.
        const Moment &m = found[i];
        EXPECT_EQ(momentKindName(m.kind), planted[i].kind);
        EXPECT_NEAR(m.peak, planted[i].peak, 0.3);
        EXPECT_LE(m.start, m.peak);
        EXPECT_GE(m.end, m.peak);
        EXPECT_EQ(m.camera, planted[i].camera);
        EXPECT_EQ(m.text, planted[i].text);
        // A 10% tolerance; the 1e-9 keeps the check meaningful when the planted severity is zero.
        EXPECT_NEAR(m.severity, planted[i].severity, 0.1 * planted[i].severity + 1e-9);
    }
}

// The viewer finds them in the telemetry it holds, filled in file by file in any order: the
// same moments as a decode of the whole folder, at every sensitivity; a track that let a file
// go (a long event's) decodes it again for the scan, alone or with a pool's threads, and finds the same.
TEST(MomentDetectorTest, TheHeldTrackGivesTheMomentsOfAWholeDecode)
{
    QTemporaryDir dir;
    QString error;
    const QString folder = writeDrive(dir, sample::DriveKind::moments, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    const MinuteDurations durations = CameraSources::resolve(folder).minuteDurations();
    // One placement per front minute file; the generated drive has two.
    const auto placements = TelemetryLoader::placeFiles(TelemetryLoader::frontFiles(folder), durations);
    ASSERT_EQ(placements.size(), 2u);
    TelemetryTrack track(placements);
    TelemetryTrack held(placements, TelemetryTrack::Limits{1500});
    // Files are filled last first. evictFar around the first file's start runs after each, so the
    // held track ends without file 1, as holds(1) confirms.
    for (size_t file : {1u, 0u}) {
        const auto &p = placements[file];
        const auto samples = TelemetryLoader::fileSamples(p.path, p.startSeconds, p.frameRate).samples;
        track.setPart(file, samples);
        held.setPart(file, samples);
        held.evictFar(placements[0].startSeconds);
    }
    ASSERT_TRUE(track.isComplete());
    ASSERT_TRUE(held.isComplete());
    ASSERT_FALSE(held.holds(1));
    QThreadPool pool;
    for (MomentSensitivity sensitivity :
         {MomentSensitivity::low, MomentSensitivity::normal, MomentSensitivity::high}) {
        MomentPreferences preferences;
        preferences.sensitivity = sensitivity;
        // The whole-folder decode is the baseline for each sensitivity; the held track must decode
        // the evicted file again and match it, both serially and with the pool.
        const std::vector<Moment> decoded = eventmoments::find(folder, preferences.thresholds());
        EXPECT_EQ(decoded.size(), sample::plantedMoments().size());
        EXPECT_EQ(eventmoments::find(folder, track, durations, preferences.thresholds()), decoded)
            << momentSensitivityName(sensitivity).toStdString();
        EXPECT_EQ(eventmoments::find(folder, held, durations, preferences.thresholds()), decoded)
            << momentSensitivityName(sensitivity).toStdString();
        EXPECT_EQ(eventmoments::find(folder, held, durations, preferences.thresholds(), &pool), decoded)
            << momentSensitivityName(sensitivity).toStdString();
    }
}

TEST(MomentDetectorTest, ACalmDriveHasNoMomentAtAnySensitivity)
{
    QTemporaryDir dir;
    QString error;
    const QString folder = writeDrive(dir, sample::DriveKind::calm, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    for (MomentSensitivity sensitivity :
         {MomentSensitivity::low, MomentSensitivity::normal, MomentSensitivity::high}) {
        MomentPreferences preferences;
        preferences.sensitivity = sensitivity;
        const std::vector<Moment> found = eventmoments::find(folder, preferences.thresholds());
        // The streamed message is evaluated only when the check fails, so found.front() is read
        // only when `found` is not empty.
        EXPECT_TRUE(found.empty()) << momentSensitivityName(sensitivity).toStdString() << ": "
                                   << momentKindName(found.front().kind).toStdString() << " at "
                                   << found.front().peak;
    }
}

// Telemetry that would make a moment if read naively; none of it may.
struct BadCase {
    const char *name;
    std::function<std::vector<TelemetrySample>()> samples;
};

TEST(MomentDetectorTest, BadTelemetryNeverInventsAMoment)
{
    const BadCase cases[] = {
        {"a 2 s gap, 90 km/h before and 10 km/h after",
         [] {
             // The speed drops at 10 s. The samples from 9 to 11 s are then erased, so no kept
             // sample shows the slowing and the drop sits across a 2 s gap.
             auto list = cruise(20, 90, [](TelemetrySample &s, double t) {
                 if (t >= 10)
                     s.speedKMH = 10;
             });
             std::erase_if(list, [](const TelemetrySample &s) {
                 return s.time.seconds() > 9 && s.time.seconds() < 11;
             });
             return list;
         }},
        {"a GPS jump of a kilometre",
         [] {
             return cruise(20, 60, [](TelemetrySample &s, double t) {
                 if (t >= 10)
                     s.latitude += 0.01;
             });
         }},
        {"positions at 0,0 with a heading of 0 among real ones",
         [] {
             // Half a second of samples at 0,0 with heading and speed 0; the real positions
             // elsewhere mark them as missing rather than as a stop and a turn.
             return cruise(20, 60, [](TelemetrySample &s, double t) {
                 if (t >= 10 && t < 10.5) {
                     s.latitude = 0;
                     s.longitude = 0;
                     s.heading = 0;
                     s.speedKMH = 0;
                 }
             });
         }},
        {"the heading passing 359° to 1°",
         [] {
             // 0.3°/s starting at 358, crossing 360 near 6.7 s. The wrap must read as +0.3°/s, not
             // as a turn of nearly a full circle.
             return cruise(20, 80,
                           [](TelemetrySample &s, double t) { s.heading = std::fmod(358 + t * 0.3, 360); });
         }},
        {"samples out of order",
         [] {
             auto list = cruise(20, 70);
             // Swaps adjacent pairs every 50 samples from index 100.
             for (size_t i = 100; i + 1 < list.size(); i += 50)
                 std::swap(list[i], list[i + 1]);
             // A sample from long ago, stopped.
             TelemetrySample stale = list[10];
             stale.speedKMH = 0;
             list.insert(list.begin() + 400, stale);
             return list;
         }},
        {"repeated samples that disagree",
         [] {
             auto list = cruise(20, 70);
             // A second sample with the same time as index 360 (t = 10 s) but stopped and facing
             // the other way.
             TelemetrySample twin = list[360];
             twin.speedKMH = 0;
             twin.heading = 270;
             list.insert(list.begin() + 361, twin);
             return list;
         }},
        {"values that are not numbers",
         [] {
             return cruise(20, 70, [](TelemetrySample &s, double t) {
                 if (t >= 10 && t < 10.3) {
                     s.speedKMH = std::nan("");
                     s.heading = std::nan("");
                 }
             });
         }},
        {"a speed that jumps beyond what a car can do",
         [] {
             // Four samples (i = 360 to 363) at 0 km/h. Dropping from 70 km/h in 1/36 s is about
             // 700 m/s², far beyond a plausible rate.
             return cruise(20, 70, [](TelemetrySample &s, double t) {
                 if (t >= 10 && t < 10.1)
                     s.speedKMH = 0;
             });
         }},
        {"Autopilot state unknown between engaged and none",
         [] {
             // Engaged until 10 s, unknown until 10.5 s, then none from cruise(); no engaged
             // sample sits directly before a none.
             return cruise(20, 70, [](TelemetrySample &s, double t) {
                 if (t < 10)
                     s.autopilotState = TelemetrySample::AutopilotState::autosteer;
                 else if (t < 10.5)
                     s.autopilotState.reset();
             });
         }},
        {"no telemetry at all", [] { return std::vector<TelemetrySample>(); }},
    };
    // scaled(0.8) is the most sensitive table, so nothing here passes merely because thresholds
    // are high.
    const MomentDetector sensitive(MomentThresholds{}.scaled(0.8));
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Moment> found = sensitive.find(c.samples());
        EXPECT_TRUE(found.empty()) << momentKindName(found.front().kind).toStdString() << " at "
                                   << found.front().peak;
    }
}

// The thresholds of one table, and the sensitivity that scales them.
TEST(MomentDetectorTest, ThresholdsAndSensitivityDecideWhatCounts)
{
    // Braking from 100 km/h at a steady rate for 3 s, at 0.35 g, 0.45 g and 0.55 g.
    const auto braking = [](double g) {
        // Decelerates at g × 9.80665 m/s², turned into km/h per second by × 3.6, for 3 s from 8 s:
        // at 0.45 g that is 15.9 km/h/s, taking 100 down to about 52 km/h.
        return cruise(20, 100, [g](TelemetrySample &s, double t) {
            if (t >= 8)
                s.speedKMH = std::max(0.0, 100 - g * 9.80665 * 3.6 * std::min(t - 8, 3.0));
        });
    };
    struct Row {
        double g;
        MomentSensitivity sensitivity;
        bool found;
    } rows[] = {
        {0.35, MomentSensitivity::normal, false}, {0.35, MomentSensitivity::high, true},
        {0.45, MomentSensitivity::normal, true},  {0.45, MomentSensitivity::low, false},
        {0.55, MomentSensitivity::low, true},
    };
    const MomentDetector mostSensitive(MomentThresholds{}.scaled(0.8));
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.g << " g at " << momentSensitivityName(row.sensitivity).toStdString());
        MomentPreferences preferences;
        preferences.sensitivity = row.sensitivity;
        const auto direct = MomentDetector(preferences.thresholds()).find(braking(row.g));
        EXPECT_EQ(!direct.empty(), row.found);
        // A list found at the most sensitive setting and filtered gives the same answer.
        EXPECT_EQ(!preferences.filter(mostSensitive.find(braking(row.g))).empty(), row.found);
        if (!direct.empty()) {
            EXPECT_EQ(direct.front().kind, MomentKind::hardBraking);
            // The steady rate should come back as severity within 5%, in m/s².
            EXPECT_NEAR(direct.front().severity, row.g * 9.80665, 0.05 * row.g * 9.80665);
            EXPECT_NEAR(direct.front().peak, 9.5, 0.3); // the middle of the steady braking
        }
    }
    // A kind switched off is not listed.
    MomentPreferences off;
    // Disabling one kind removes it even when it is strong.
    off.enabled[size_t(MomentKind::hardBraking)] = false;
    EXPECT_TRUE(off.filter(mostSensitive.find(braking(0.55))).empty());
}

TEST(MomentDetectorTest, TwoBrakingsCloserThanTwoSecondsAreOneMoment)
{
    // Two 1 s brakings at 0.5 g, with the second starting `pause` seconds after the first ends. A
    // 1 s pause falls under the join and gives one moment; a 4 s pause gives two.
    const auto twice = [](double pause) {
        return cruise(30, 100, [pause](TelemetrySample &s, double t) {
            const double brake1 = std::clamp(t - 8, 0.0, 1.0);
            const double brake2 = std::clamp(t - 9 - pause, 0.0, 1.0);
            s.speedKMH = 100 - 0.5 * 9.80665 * 3.6 * (brake1 + brake2);
        });
    };
    EXPECT_EQ(MomentDetector().find(twice(1.0)).size(), 1u);
    EXPECT_EQ(MomentDetector().find(twice(4.0)).size(), 2u);
}

TEST(MomentDetectorTest, SwervesTakeTheSideTheCarMovesTowardFromHeadingOrSteeringWheel)
{
    struct Row {
        const char *name;
        std::function<void(TelemetrySample &, double)> shape;
        const char *camera;
        const char *unit;
    } rows[] = {
        {"heading turns right at 5 m/s²",
         [](TelemetrySample &s, double t) {
             // A rising heading is a right turn, so the right repeater and m/s² are expected.
             if (t >= 10 && t < 11)
                 s.heading = 90 + (t - 10) * 17; // 17°/s at 60 km/h: 4.9 m/s² to the right
             else if (t >= 11)
                 s.heading = 107;
         },
         "Right Repeater", "m/s²"},
        {"steering wheel snapped left at 300°/s",
         [](TelemetrySample &s, double t) {
             // The wheel turns to -90° within 0.3 s and stays there; a negative rate means left,
             // and the unit comes out as °/s.
             if (t >= 10)
                 s.steeringAngle = float(-300 * std::min(t - 10, 0.3));
         },
         "Left Repeater", "°/s"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each shape alone, on an otherwise calm cruise at 60 km/h, must give exactly one swerve.
        const auto found = MomentDetector().find(cruise(20, 60, row.shape));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front().kind, MomentKind::swerve);
        EXPECT_EQ(found.front().camera, QString::fromUtf8(row.camera));
        EXPECT_EQ(momentUnitText(found.front().unit), QString::fromUtf8(row.unit));
    }
    // The same wheel snap at 25 km/h is parking, not a swerve.
    EXPECT_TRUE(MomentDetector().find(cruise(20, 25, rows[1].shape)).empty());
}

TEST(MomentDetectorTest, TheSaveMomentComesFromTheTimestampOfTheMinuteFileThatHoldsIt)
{
    const QStringList front = {QStringLiteral("/e/2024-05-01_12-30-45-front.mp4"),
                               QStringLiteral("/e/2024-05-01_12-31-45-front.mp4")};
    MinuteDurations durations;
    // Each minute file is 30 s long, so the second file starts 30 s into the drive.
    durations[QStringLiteral("2024-05-01_12-30")] = MediaTime(30 * 600, 600);
    durations[QStringLiteral("2024-05-01_12-31")] = MediaTime(30 * 600, 600);
    struct Row {
        const char *timestamp;
        double excess;
        std::optional<double> seconds;
    } rows[] = {
        {"2024-05-01T12:30:50", 0, 5.0},          {"2024-05-01T12:32:03", 0, 48.0},
        {"2024-05-01T12:30:50", 2, 3.0},          {"2024-05-01T12:30:40", 0, std::nullopt},
        {"2024-05-01T12:40:00", 0, std::nullopt}, {"not a time", 0, std::nullopt},
    };
    // A timestamp 5 s after the first file's name gives 5; one 18 s into the second file gives 30
    // + 18 = 48; excess is subtracted (5 − 2 = 3); times before the first file or past the last,
    // and text that is not a time, give nullopt.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.timestamp);
        EXPECT_EQ(eventmoments::saveSeconds(QString::fromLatin1(row.timestamp), front, durations, row.excess),
                  row.seconds);
    }
    // With no samples, the save mark alone still yields one moment, its text taken from the save
    // reason.
    const auto moments =
        MomentDetector().find(std::vector<TelemetrySample>{}, SaveMark{5, QStringLiteral("sentry_aware_object_detection")});
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments.front().kind, MomentKind::sentry);
    EXPECT_EQ(moments.front().text, QStringLiteral("Sentry: object detected"));
}

TEST(MomentDetectorTest, TextsAUserReads)
{
    struct Row {
        const char *reason;
        const char *text;
    } reasons[] = {
        {"user_interaction_dashcam_panel_save", "Saved with the dashcam button"},
        {"user_interaction_dashcam_multifunction_selected", "Saved with the dashcam button"},
        {"sentry_aware_object_detection", "Sentry: object detected"},
        {"user_interaction_honk", "user_interaction_honk"},
    };
    // Known reasons map to readable text; an unknown reason comes back unchanged.
    for (const Row &row : reasons)
        EXPECT_EQ(MomentDetector::saveReasonText(QString::fromLatin1(row.reason)),
                  QString::fromUtf8(row.text));

    Moment braking;
    braking.severity = 5.1;
    braking.unit = MomentUnit::metresPerSecondSquared;
    // 5.1 / 9.80665 = 0.52, so accelerations are shown in g with two decimals.
    EXPECT_EQ(MomentDetector::severityText(braking), QStringLiteral("0.52 g"));
    Moment stop;
    stop.severity = 87 / 3.6;
    stop.unit = MomentUnit::metresPerSecond;
    // Speeds are stored in m/s and shown in km/h: 87 / 3.6 turns back into 87.
    EXPECT_EQ(MomentDetector::severityText(stop), QStringLiteral("at 87 km/h"));
    Moment wheel;
    wheel.severity = -239.6;
    wheel.unit = MomentUnit::degreesPerSecond;
    // Only the magnitude is shown, rounded: -239.6 becomes 240.
    EXPECT_EQ(MomentDetector::severityText(wheel), QString::fromUtf8("240\u00B0/s"));
    EXPECT_EQ(MomentDetector::severityText(Moment{}), QString());
    const struct {
        MomentUnit unit;
        const char *text;
    } units[] = {{MomentUnit::none, ""},
                 {MomentUnit::metresPerSecondSquared, "m/s\u00B2"},
                 {MomentUnit::degreesPerSecond, "\u00B0/s"},
                 {MomentUnit::metresPerSecond, "m/s"}};
    // Each unit's text must parse back to the same unit, including the empty text for none.
    for (const auto &u : units) {
        EXPECT_EQ(momentUnitText(u.unit), QString::fromUtf8(u.text));
        EXPECT_EQ(momentUnitFromText(QString::fromUtf8(u.text)), u.unit);
    }
    // "g" is only display text, not a unit that can be parsed.
    EXPECT_EQ(momentUnitFromText(QStringLiteral("g")), std::nullopt);
    // Every kind's key must parse back to that kind.
    for (MomentKind kind : allMomentKinds())
        EXPECT_EQ(momentKindFromKey(momentKindKey(kind)), kind);
}

} // namespace moment_detector_test
