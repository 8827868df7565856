/*
 * Feeds randomly mutated JSON records to the record decoders and requires that decoding never
 * crashes. Whatever it accepts must also come back unchanged through toJson, dump, parse and
 * decode. Each round mutates one of four seed records, one shaped for each decoder, and tries
 * every decoder on the result, because a mutation can turn one shape into another.
 */
#include "model/AudioMixState.h"
#include "model/EditSegment.h"
#include "model/EventMetadata.h"
#include "model/PlateTrack.h"

#include <gtest/gtest.h>

#include <random>

namespace record_decode_fuzz_test
{

// Stored records and event.json travel with event folders: whatever bytes they hold, decoding
// must neither crash nor accept something it cannot write back unchanged.

namespace
{

// round % size cycles through the seeds, so each one is mutated in 1000 of the 4000 rounds.
const char *kSeeds[] = {
    R"({"timestamp":"2024-05-01T12:30:45","city":"Oslo","est_lat":"59.91","est_lon":"10.75","reason":"sentry_aware_accel"})",
    R"([{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","cameraLabel":"Front","speed":1.5,"startValue":600,"startTimescale":600,"endValue":6000,"endTimescale":600,"replaySourceStartValue":30,"replaySourceStartTimescale":1}])",
    R"([{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","cameraLabel":"Rear","segmentID":"0C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","shape":"ellipse","keyframes":[{"rectX":0.1,"rectY":0.2,"rectW":0.3,"rectH":0.4,"timeValue":600,"timeTimescale":600}]}])",
    R"({"musicFilePath":"/m.m4a","musicVolume":0.8,"musicFadeIn":2,"musicFadeOut":3,"musicStartOffset":0,"musicAlignMode":"start","musicKeyframes":[{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","time":1,"volume":0.5}],"voiceSegments":[{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","relativePath":"v.m4a","startOffset":0,"duration":1,"playFrom":0,"volume":1,"fadeIn":0.1}],"voiceVolume":1,"voiceFadeIn":0.5,"voiceFadeOut":1,"voiceStartOffset":0,"voiceAlignMode":"end"})",
};

QByteArray mutate(QByteArray bytes, std::mt19937 &rng)
{
    // sizeof minus one keeps the terminating NUL out of the characters that can be drawn.
    static const char kAlphabet[] = "{}[]\",:0123456789.-eE ntruflsa\\/";
    // Each input gets 1 to 4 edits. The loop stops early if removals empty the bytes, since an
    // index into empty bytes cannot be drawn.
    const int edits = 1 + int(rng() % 4);
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const qsizetype at = qsizetype(rng() % uint32_t(bytes.size()));
        switch (rng() % 3) {
        case 0:
            bytes[at] = kAlphabet[rng() % (sizeof kAlphabet - 1)];
            break;
        case 1:
            bytes.remove(at, 1 + qsizetype(rng() % 8));
            break;
        default:
            bytes.insert(at, kAlphabet[rng() % (sizeof kAlphabet - 1)]);
            break;
        }
    }
    return bytes;
}

} // namespace

TEST(RecordDecodeFuzz, MutatedInputDecodesSafelyAndRoundTrips)
{
    // A fixed seed makes every run use the same inputs, and failures print the bytes that caused
    // them.
    std::mt19937 rng(20240501);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        const QByteArray bytes = mutate(QByteArray(kSeeds[round % std::size(kSeeds)]), rng);
        (void)EventMetadata::fromBytes(bytes);
        const std::optional<Json> value = json::parse(bytes);
        if (!value)
            continue;
        // The same value is tried against all three decoders, and each success adds to decoded.
        if (const auto segments = EditSegment::listFromJson(*value)) {
            ++decoded;
            EXPECT_EQ(EditSegment::listFromJson(*json::parse(json::dump(EditSegment::toJson(*segments)))),
                      segments)
                << bytes.constData();
        }
        if (const auto tracks = PlateTrack::listFromJson(*value)) {
            ++decoded;
            EXPECT_EQ(PlateTrack::listFromJson(*json::parse(json::dump(PlateTrack::toJson(*tracks)))), tracks)
                << bytes.constData();
        }
        if (const auto mix = AudioMixState::fromJson(*value)) {
            ++decoded;
            EXPECT_EQ(AudioMixState::fromJson(*json::parse(json::dump(mix->toJson()))), mix)
                << bytes.constData();
        }
    }
    // Guards against mutations so heavy that the round-trip checks would never run.
    EXPECT_GT(decoded, 100) << "the mutations should leave many inputs decodable";
}

} // namespace record_decode_fuzz_test
