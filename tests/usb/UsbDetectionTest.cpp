/*
 * Checks USBImportManager's drive detection against UsbTestBed's fake volumes, clock and settings
 * store. A start-up check fires once after 1.5 s and stops at the first attached volume, in list
 * order, that has a TeslaCam entry, whether file or folder. The USBAutoDetectEnabled setting gates
 * checks, and turning it on affects only later mounts. A mount during a copy is ignored.
 */
#include "UsbTestBed.h"

namespace usb_detection_test
{

namespace
{

class UsbDetection : public ::testing::Test, public UsbTestBed
{
};

} // namespace

TEST_F(UsbDetection, theStartUpCheckRunsOnceAfterOnePointFiveSecondsAndStopsAtTheFirstDrive)
{
    attached = {"AAA", "TESLA1", "TESLA2"};
    QDir().mkpath(drive("AAA"));
    QDir().mkpath(drive("TESLA1") + "/TeslaCam");
    QDir().mkpath(drive("TESLA2"));
    writeFile(drive("TESLA2") + "/TeslaCam", 1); // a file named TeslaCam counts too
    USBImportManager &m = makeManager();

    m.startMonitoring();
    // A second call schedules no further check; the pending count of zero below confirms it.
    m.startMonitoring(); // no second check
    // 1.4 s shows no banner and another 0.1 s does, placing the check at exactly 1.5 s.
    time.advance(1.4);
    EXPECT_FALSE(m.showDetectedDriveBanner());
    time.advance(0.1);
    EXPECT_TRUE(m.showDetectedDriveBanner());
    // AAA has no TeslaCam, so TESLA1 wins and TESLA2 is never reached.
    EXPECT_EQ(m.detectedVolumeName(), "TESLA1");
    EXPECT_EQ(m.detectedVolumeURL(), drive("TESLA1"));
    EXPECT_EQ(defaults->string("USBImportSourceVolumeName"), "TESLA1");
    EXPECT_EQ(time.pending(), 0u);

    // A file named TeslaCam counts as a drive when mounted later.
    m.setShowDetectedDriveBanner(false);
    m.checkVolumeForTeslaCam(drive("TESLA2"));
    EXPECT_EQ(m.detectedVolumeName(), "TESLA2");
}

TEST_F(UsbDetection, autoDetectOffTestsNothingAndSwitchingOnOnlyTestsLaterMounts)
{
    QDir().mkpath(drive() + "/TeslaCam");
    defaults->setBool("USBAutoDetectEnabled", false);
    USBImportManager &m = makeManager();
    EXPECT_FALSE(m.autoDetectEnabled());
    m.startMonitoring();
    time.advance(2);
    EXPECT_FALSE(m.showDetectedDriveBanner());

    m.setAutoDetectEnabled(true);
    EXPECT_EQ(defaults->boolValue("USBAutoDetectEnabled"), true);
    pump();
    // Switching detection on does not re-test drives that are already mounted.
    EXPECT_FALSE(m.showDetectedDriveBanner()); // the mounted drive is not tested again

    QDir().mkpath(drive("NEW") + "/TeslaCam");
    attach("NEW");
    pump();
    EXPECT_TRUE(m.showDetectedDriveBanner());
    EXPECT_EQ(m.detectedVolumeName(), "NEW");

    // A stored false survives a restart; an absent key means on.
    m.setAutoDetectEnabled(false);
    // A fresh manager reads the same settings store, standing in for a restart.
    EXPECT_FALSE(makeManager().autoDetectEnabled());
    defaults->remove("USBAutoDetectEnabled");
    EXPECT_TRUE(makeManager().autoDetectEnabled());
}

TEST_F(UsbDetection, aDriveArrivingDuringACopyIsIgnored)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    makeModel();
    USBImportManager &m = makeManager();
    m.startMonitoring();
    time.advance(1.5);
    m.setShowDetectedDriveBanner(false);
    m.startCopy({drive() + "/TeslaCam/SavedClips"}, destination, std::nullopt, *model);
    ASSERT_TRUE(m.isCopying());

    QDir().mkpath(drive("OTHER") + "/TeslaCam");
    attach("OTHER");
    pump();
    EXPECT_FALSE(m.showDetectedDriveBanner());
    // The new drive neither raises the banner nor replaces the detected volume.
    EXPECT_NE(m.detectedVolumeName(), "OTHER");
    m.cancelCopy();
    pump();
    time.advance(2);
    pump();
    EXPECT_FALSE(m.isCopying());
    // Not detected until mounted again.
    EXPECT_FALSE(m.showDetectedDriveBanner());
}

TEST_F(UsbDetection, cancelWithoutACopyStillShowsCancelling)
{
    USBImportManager &m = makeManager();
    // With no copy running, the status still changes but isCopying stays false.
    m.cancelCopy();
    EXPECT_EQ(m.copyStatus(), "Cancelling…");
    EXPECT_EQ(m.copyCurrentItem(), "");
    EXPECT_FALSE(m.isCopying());
}

} // namespace usb_detection_test
