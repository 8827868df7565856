// The reel's map panels with a geocoder that answers after the request has returned.
#include "highlights/ReelMapPanels.h"

#include "support/LateGeocoder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace reel_map_panels_test
{

namespace
{
reelmappanels::Inputs mapClipInputs()
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.inSeconds = 0;
    clip.outSeconds = 2;
    clip.burnMap = true;
    std::vector<TelemetrySample> samples;
    for (int i = 0; i <= 20; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i * 0.1);
        s.latitude = 37 + i * 1e-5;
        s.longitude = -122;
        samples.push_back(s);
    }
    reelmappanels::Inputs inputs;
    inputs.clips = {clip};
    inputs.telemetry = {samples};
    inputs.outputDurations = {2.0};
    inputs.averageSpeeds = {1.0};
    inputs.refreshInterval = 0.5;
    return inputs;
}
} // namespace

TEST(ReelMapPanels, AddressesThatArriveLaterAreWaitedFor)
{
    for (const auto way : {LateGeocoder::Way::nextEventLoopTurn, LateGeocoder::Way::otherThread}) {
        SCOPED_TRACE(int(way));
        LateGeocoder geocoder(way);
        const auto lists = reelmappanels::collectCompilationMapEntries(mapClipInputs(), &geocoder);
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].size(), 4u);
        EXPECT_EQ(geocoder.calls, 2); // steps 0 and 3
        EXPECT_EQ(lists[0][0].address, QString("Street 1\nTown"));
        EXPECT_EQ(lists[0][2].address, QString("Street 1\nTown"));
        EXPECT_EQ(lists[0][3].address, QString("Street 2\nTown"));

        auto box = std::make_shared<CompilationMapEntriesBox>();
        std::atomic<bool> cancelled{false};
        reelmappanels::renderCompilationMapEntries({box}, mapClipInputs(), cancelled, &geocoder);
        EXPECT_EQ(box->clipAddress(), QString("Street 3\nTown"));
        EXPECT_EQ(box->entries().size(), 4u);
        // Nothing of the calls is left for a late completion to touch.
        QCoreApplication::processEvents();
    }
}

} // namespace reel_map_panels_test
