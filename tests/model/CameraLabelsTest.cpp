/*
 * Checks the fixed pairing of the six camera labels with their lower-case camera names, and the
 * pure string helpers that take a minute key, a camera name, a base name and an extension from a
 * file path. The table cases run under SCOPED_TRACE so that a failure names the file that caused
 * it.
 */
#include "model/CameraLabels.h"

#include <gtest/gtest.h>

namespace camera_labels_test
{

TEST(CameraLabels, LabelsAndCameraNamesPairUpInCanonicalOrder)
{
    // The order of all() is the canonical camera order, and cameraNames() is indexed the same way,
    // so the label and name at one index belong together.
    EXPECT_EQ(CameraLabels::all(), (QStringList{"Front", "Rear", "Left Repeater", "Right Repeater",
                                                "Left Pillar", "Right Pillar"}));
    EXPECT_EQ(CameraLabels::labelForCameraName("back"), "Rear");
    EXPECT_EQ(CameraLabels::labelForCameraName("right_pillar"), "Right Pillar");
    EXPECT_EQ(CameraLabels::labelForCameraName("Front"), QString()); // names are lower-cased first
    EXPECT_EQ(CameraLabels::labelForCameraName("cabin"), QString());
    EXPECT_EQ(CameraLabels::cameraNameForLabel("Left Repeater"), "left_repeater");
    EXPECT_EQ(CameraLabels::cameraNameForLabel("Cabin"), QString());
}

TEST(CameraLabels, ReadMinuteKeyAndCameraFromFileNames)
{
    struct Case {
        QString file;
        QString minuteKey;
        QString camera;
    };
    const QString eAcute = QString::fromUtf8("e\xCC\x81"); // two code units, one character
    // The minute key is the first 16 characters of the base name, or empty if the base name is
    // shorter. The camera is the lower-cased text after the base name's last dash. Characters are
    // counted as user-perceived characters, so fifteen accented e's plus "-" make exactly 16.
    const Case cases[] = {
        {"/a/2024-05-06_07-08-09-front.mp4", "2024-05-06_07-08", "front"},
        {"2024-05-06_07-08-09-FRONT.MP4", "2024-05-06_07-08", "front"},
        {"2024-05-06_07-08-09-left_repeater.mov", "2024-05-06_07-08", "left_repeater"},
        {"2024-05-06_07-08-09-back.v2.mp4", "2024-05-06_07-08", "back.v2"}, // only the last extension goes
        {"Trip_2024-05-06-Front.mp4", "Trip_2024-05-06-", "front"},         // case kept in the key
        {"2024-05-06_07-0.mp4", "", "0"},                                   // 15 characters: no minute key
        {"2024-05-06_07-08.mp4", "2024-05-06_07-08", "08"},
        {"nodash.mp4", "", ""},
        {"2024-05-06_07-08-09-.mp4", "2024-05-06_07-08", ""}, // nothing after the last dash
        {eAcute.repeated(15) + "-front.mp4", eAcute.repeated(15) + "-", "front"},
        {eAcute.repeated(15) + ".mp4", "", ""}, // 30 code units but 15 characters
    };
    // Both helpers are checked on every path, so the key and the camera come from the same base
    // name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(CameraLabels::minuteKeyOfFile(c.file), c.minuteKey);
        EXPECT_EQ(CameraLabels::cameraNameOfFile(c.file), c.camera);
    }
}

TEST(CameraLabels, SplitsTheLastExtension)
{
    struct Case {
        QString file, base, ext;
    };
    // Only a dot inside the file name counts as an extension separator. A leading dot (".hidden")
    // or a dot in a folder name ("dir.d") leaves the extension empty.
    const Case cases[] = {
        {"/x/y/Clip.MOV", "Clip", "MOV"}, {"a.b.mp4", "a.b", "mp4"},   {"noext", "noext", ""},
        {".hidden", ".hidden", ""},       {"/dir.d/file", "file", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(CameraLabels::baseName(c.file), c.base);
        EXPECT_EQ(CameraLabels::pathExtension(c.file), c.ext);
    }
}

} // namespace camera_labels_test
