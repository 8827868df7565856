/*
 * Checks that vp-inspect telemetry prints a JSON array with one object per sample, each having the
 * same keys in the same order, and that it exits 1 when the folder argument is absent or does not
 * exist. The event has two one-second minutes on front and back cameras, and the first front file
 * is half a second longer.
 */
#include "platform/Json.h"
#include "sample/SampleFootage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/ToolRun.h"

namespace vp_inspect_telemetry_test
{

namespace
{

ToolRun inspectTelemetry(const QStringList &args)
{
    return runTool("vp-inspect", QStringList{QStringLiteral("telemetry")} + args, 60000);
}

} // namespace

TEST(VpInspectTelemetry, PrintsOneObjectPerSampleWithTheFixedKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    // Keyed by camera "front" and minute 0, this lengthens only that file, by 0.5 s.
    spec.extraSeconds = {{{QStringLiteral("front"), 0}, 0.5}};
    QString error;
    const QString folder = sample::writeEvent(dir.path(), spec, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();

    const ToolRun run = inspectTelemetry({folder});
    ASSERT_EQ(run.exitCode, 0);
    // Parsed keeping the key order, which is part of the output's contract.
    const auto doc = std::optional<OrderedJson>(OrderedJson::parse(run.out.constData(), nullptr, false));
    ASSERT_TRUE(doc && doc->is_array());
    // The first front minute lasts 1.5 s, giving 15 frames at 10 fps, and the second gives 10; the
    // back camera adds none to the count.
    ASSERT_EQ(doc->size(), 25u); // 15 + 10 front frames
    const std::vector<std::string> keys = {"t",        "speedKMH",  "lat",   "lon",         "heading",
                                           "steering", "accel",     "brake", "blinkerLeft", "blinkerRight",
                                           "gear",     "autopilot", "ax",    "ay",          "az"};
    for (const OrderedJson &item : *doc) {
        std::vector<std::string> found;
        for (const auto &entry : item.items())
            found.push_back(entry.key());
        ASSERT_EQ(found, keys);
        EXPECT_TRUE(item["t"].is_number());
        EXPECT_TRUE(item["brake"].is_boolean());
        const OrderedJson &gear = item["gear"];
        // A gear is either null or one of the four letters, and the autopilot state is likewise
        // null or one of four names.
        EXPECT_TRUE(gear.is_null() || gear == "P" || gear == "D" || gear == "R" || gear == "N");
        const OrderedJson &autopilot = item["autopilot"];
        EXPECT_TRUE(autopilot.is_null() || autopilot == "none" || autopilot == "selfDriving" ||
                    autopilot == "autosteer" || autopilot == "tacc");
    }
    // The first front file is half a second longer than its minute: its samples start before 0.
    EXPECT_NEAR((*doc)[0]["t"].get<double>(), -0.5, 0.02);
}

TEST(VpInspectTelemetry, RefusesAMissingFolder)
{
    // With no folder argument at all, the tool must also exit with 1.
    EXPECT_EQ(inspectTelemetry({}).exitCode, 1);
    EXPECT_EQ(inspectTelemetry({QStringLiteral("/nonexistent/folder")}).exitCode, 1);
}

} // namespace vp_inspect_telemetry_test
