/*
 * Tests ExportConfiguration's defaults and its requiresRendering decision, which says whether an
 * export must draw into frames. Each burn or blur switch alone forces rendering, as does a LUT
 * with dimension above 1. Trims, map timing, formats, plate tracks and audio alone do not.
 */
#include "model/ExportConfiguration.h"

#include <gtest/gtest.h>

namespace export_configuration_test
{

namespace
{

// A default configuration has no trim points, LUT or audio mix, and starts with map edge fading on
// and a 0.5 map refresh.
TEST(ExportConfiguration, DefaultsAskForNothingAndCarryTheDialogStartValues)
{
    const ExportConfiguration config;
    EXPECT_FALSE(config.inPoint);
    EXPECT_FALSE(config.outPoint);
    EXPECT_TRUE(config.mapFadeEdges);
    EXPECT_EQ(config.mapRefreshInterval, 0.5);
    EXPECT_EQ(config.timestampFormat, TimestampFormat::system);
    EXPECT_EQ(config.speedUnit, SpeedUnit::auto_);
    EXPECT_TRUE(config.plateTracks.empty());
    EXPECT_FALSE(config.activeLUT);
    EXPECT_FALSE(config.audioMix);
    EXPECT_FALSE(config.requiresRendering());
}

TEST(ExportConfiguration, EachDrawingSwitchAloneRequiresRendering)
{
    // Pointers to members let one loop turn on each switch in a fresh configuration.
    bool ExportConfiguration::*const flags[] = {
        &ExportConfiguration::burnTelemetryBar,  &ExportConfiguration::burnGMeter,
        &ExportConfiguration::burnZBounce,       &ExportConfiguration::burnEnergyBar,
        &ExportConfiguration::burnMap,           &ExportConfiguration::burnTimestamp,
        &ExportConfiguration::blurLicensePlates, // even with no plate tracks
        &ExportConfiguration::burnPromoBadge,    &ExportConfiguration::burnHUD,
    };
    for (bool ExportConfiguration::*flag : flags) {
        ExportConfiguration config;
        // Edge fading is turned off so the switch under test is the only one set.
        config.mapFadeEdges = false;
        config.*flag = true;
        EXPECT_TRUE(config.requiresRendering());
    }
}

// None of these options draws into frames. Blurring is driven by its switch, not by plate tracks
// being present.
TEST(ExportConfiguration, OptionsThatDrawNothingDoNotRequireRendering)
{
    ExportConfiguration config;
    config.inPoint = MediaTime(600, 600);
    config.outPoint = MediaTime(300, 600); // crossed ranges are allowed
    config.mapFadeEdges = true;
    config.mapRefreshInterval = 0.1;
    config.timestampFormat = TimestampFormat::iso;
    config.speedUnit = SpeedUnit::mph;
    config.plateTracks.resize(2);
    config.audioMix = AudioMixState{};
    EXPECT_FALSE(config.requiresRendering());
}

TEST(ExportConfiguration, OnlyAUsableLUTRequiresRendering)
{
    // Dimension 2 with 2*2*2 entries of 16 bytes each, 128 bytes in total, is enough to require
    // rendering.
    LUTData lut;
    lut.dimension = 2;
    lut.cubeData = QByteArray(2 * 2 * 2 * 16, '\0');
    ExportConfiguration config;
    config.activeLUT = lut;
    EXPECT_TRUE(config.requiresRendering());

    // A one-entry cube parses but cannot grade: the export must not decode and re-encode for it.
    lut.dimension = 1;
    lut.cubeData = QByteArray(16, '\0');
    config.activeLUT = lut;
    EXPECT_FALSE(config.requiresRendering());
}

} // namespace

} // namespace export_configuration_test
