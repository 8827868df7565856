// vp-inspect moments on footage vp-sample wrote: the planted moments of --moments, none of --calm.

#include "platform/Json.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vp_inspect_moments_test
{

namespace
{

// The one event folder vp-sample wrote for these options.
QString sampleEvent(const QTemporaryDir &dir, const QString &drive)
{
    // Runs vp-sample into the temporary folder for one 32x32 event with the given drive option,
    // and takes its trimmed standard output as the event folder's path, so anything else printed
    // there would spoil the path.
    const ToolRun made = runTool("vp-sample", {dir.path(), QStringLiteral("--events"), QStringLiteral("1"),
                                               QStringLiteral("--size"), QStringLiteral("32x32"), drive});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return QString::fromUtf8(made.out).trimmed();
}

Json momentsOf(const QString &folder)
{
    // A failed run is recorded without stopping the test; the parse passes false so that bad
    // output does not throw and instead fails the caller's is_array or equality check.
    const ToolRun run = runTool("vp-inspect", {QStringLiteral("moments"), folder});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return Json::parse(run.out.toStdString(), nullptr, false);
}

} // namespace

TEST(VpInspectMoments, PrintsThePlantedMomentsOfASampleDrive)
{
    QTemporaryDir dir;
    const QString folder = sampleEvent(dir, QStringLiteral("--moments"));
    const Json moments = momentsOf(folder);
    ASSERT_TRUE(moments.is_array()) << moments.dump();
    struct Expected {
        const char *kind;
        double peak;
        const char *camera;
        const char *unit;
    } expected[] = {
        {"Hard Braking", 12.85, "Front", "m/s²"},
        {"Swerve", 22.5, "Left Repeater", "m/s²"},
        {"Autopilot Off", 32, "Front", "m/s"},
        {"Sudden Stop", 45.22, "Front", "m/s"},
        {"Saved", 48, "Front", ""},
    };
    // The count is checked first so the indexed loop cannot read past the array; the moments must
    // also arrive in exactly this order.
    ASSERT_EQ(moments.size(), std::size(expected)) << moments.dump(1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Json &m = moments[i];
        SCOPED_TRACE(expected[i].kind);
        for (const char *key : {"kind", "start", "peak", "end", "severity", "unit", "camera", "text"})
            EXPECT_TRUE(m.contains(key)) << key;
        EXPECT_EQ(m.value("kind", ""), expected[i].kind);
        // Peaks may differ from the planted values by up to 0.3 in the moment's unit.
        EXPECT_NEAR(m.value("peak", -1.0), expected[i].peak, 0.3);
        EXPECT_EQ(m.value("camera", ""), expected[i].camera);
        EXPECT_EQ(m.value("unit", "?"), expected[i].unit);
    }
    // Index 2 is the Autopilot Off moment and index 4 the Saved one, by the order checked above.
    EXPECT_EQ(moments[2].value("text", ""), "Autopilot Off (Brake)");
    EXPECT_EQ(moments[4].value("text", ""), "Saved with the dashcam button");
}

TEST(VpInspectMoments, ACalmDriveHasNone)
{
    QTemporaryDir dir;
    const QString folder = sampleEvent(dir, QStringLiteral("--calm"));
    // A calm drive must print an empty array, not fail, and vp-sample must write no event.json for
    // it.
    EXPECT_EQ(momentsOf(folder), Json::array());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/event.json")));
}

} // namespace vp_inspect_moments_test
