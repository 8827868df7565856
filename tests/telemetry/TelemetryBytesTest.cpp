/*
 * Tests TelemetryLoader's byte-level parsers on inputs assembled with the tbytes writers, so each
 * case spells out the bytes it feeds. The cases cover unescaping NAL bodies, reading varints and
 * fixed64, decoding the protobuf SEI message, and pulling that message out of an SEI unit. They
 * also cover classifying NAL units by codec, locating the mdat range and the video codec in MP4
 * boxes, and pairing payloads with frame indices. A final randomised pass feeds random and mutated
 * files to every parser and only requires that they finish.
 */
#include "TelemetryBytes.h"

#include "telemetry/TelemetryLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace telemetry_bytes_test
{

using namespace tbytes;
using TL = TelemetryLoader;

namespace
{

TL::Bytes span(const Bytes &b)
{
    // Views b's storage without copying, so b must outlive the span. Temporaries such as
    // span(fullMessage()) stay alive until the end of the full expression that uses them.
    return {b.data(), b.size()};
}

Bytes fullMessage()
{
    // Fields 1–3 and 7–10 are varints, 4–6 are 32-bit floats and 11–16 are 64-bit doubles.
    // DecodesEveryField maps each one to its member.
    return varintField(1, 1) + varintField(2, 2) + varintField(3, 77) + fixed32Field(4, 12.5f) +
           fixed32Field(5, 40.f) + fixed32Field(6, -15.f) + varintField(7, 1) + varintField(8, 0) +
           varintField(9, 1) + varintField(10, 3) + fixed64Field(11, 37.5) + fixed64Field(12, -122.25) +
           fixed64Field(13, 270.0) + fixed64Field(14, 0.5) + fixed64Field(15, -1.25) + fixed64Field(16, 9.75);
}

} // namespace

TEST(TelemetryBytes, RemoveEmulationPrevention)
{
    const struct {
        Bytes in, out;
    } cases[] = {
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x00, 0x00, 0x03}, {0x00, 0x00}},
        {{0x00, 0x00}, {0x00, 0x00}},
        {{0x00, 0x03, 0x01}, {0x00, 0x03, 0x01}},
        {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x00, 0x02}},
        {{0x00, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00}}, // the pair is looked for at every byte
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::removeEmulationPrevention(span(c.in)), c.out);
}

TEST(TelemetryBytes, ReadVarint)
{
    // The second Varint member is the position just past the varint, not its length. Starting at
    // offset 1 in {FF 96 01} gives 150 and 3.
    const struct {
        Bytes in;
        size_t at;
        std::optional<TL::Varint> out;
    } cases[] = {
        {{0x00}, 0, TL::Varint{0, 1}},
        {{0x96, 0x01}, 0, TL::Varint{150, 2}},
        {{0xFF, 0x96, 0x01}, 1, TL::Varint{150, 3}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0, TL::Varint{UINT64_MAX, 10}},
        {Bytes(10, 0xFF) + Bytes{0x01}, 0, std::nullopt}, // longer than 10 bytes
        {{0x80, 0x80}, 0, std::nullopt},                  // runs off the end
        {{0x01}, 1, std::nullopt},                        // starts at the end
        {{0x01}, 5, std::nullopt},                        // starts past the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::readVarint(span(c.in), c.at), c.out);
}

TEST(TelemetryBytes, ReadFixed64IsLittleEndian)
{
    const Bytes b = {0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Offset 1 skips the leading 0xAA. The bytes are then read least-significant first.
    EXPECT_EQ(TL::readFixed64(span(b), 1), 0x0807060504030201ull);
}

TEST(TelemetryBytes, DecodesEveryField)
{
    const auto m = TL::decodeSeiMetadata(span(fullMessage()));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, 1u);
    EXPECT_EQ(m->gearState, 2);
    EXPECT_EQ(m->frameSeqNo, 77u);
    EXPECT_EQ(m->vehicleSpeedMPS, 12.5f);
    EXPECT_EQ(m->acceleratorPedalPosition, 40.f);
    EXPECT_EQ(m->steeringWheelAngle, -15.f);
    EXPECT_TRUE(m->blinkerOnLeft);
    EXPECT_FALSE(m->blinkerOnRight);
    EXPECT_TRUE(m->brakeApplied);
    EXPECT_EQ(m->autopilotState, 3);
    EXPECT_EQ(m->latitude, 37.5);
    EXPECT_EQ(m->longitude, -122.25);
    EXPECT_EQ(m->headingDeg, 270.0);
    EXPECT_EQ(m->linearAccelX, 0.5);
    EXPECT_EQ(m->linearAccelY, -1.25);
    EXPECT_EQ(m->linearAccelZ, 9.75);
}

TEST(TelemetryBytes, DecodeStopsAndSkipsAsTheWireFormatSays)
{
    TL::DecodedSeiMetadata speedOnly;
    speedOnly.vehicleSpeedMPS = 5;
    TL::DecodedSeiMetadata speedAndLatitude = speedOnly;
    speedAndLatitude.latitude = 1.5;
    // A default-constructed message, which each case compares with ==.
    TL::DecodedSeiMetadata none;

    const Bytes speed = fixed32Field(4, 5.f);
    const Bytes latitude = fixed64Field(11, 1.5);
    const struct {
        const char *name;
        Bytes payload;
        std::optional<TL::DecodedSeiMetadata> expected;
    } cases[] = {
        {"field 200 stops", speed + varintField(200, 1) + latitude, speedOnly},
        {"field 100 is still read past", speed + varintField(100, 1) + latitude, speedAndLatitude},
        {"unlisted length-delimited field skipped", speed + lengthField(20, {1, 2, 3, 4, 5}) + latitude,
         speedAndLatitude},
        {"length past the end stops", speed + key(20, 2) + varint(50) + latitude, speedOnly},
        {"negative length stops", speed + key(20, 2) + varint(uint64_t(-1)) + latitude, speedOnly},
        {"speed as varint dropped", varintField(4, 9) + latitude, TL::DecodedSeiMetadata{.latitude = 1.5}},
        {"latitude as 32-bit dropped", fixed32Field(11, 2.f) + speed, speedOnly},
        {"gear as 64-bit dropped", key(2, 1) + Bytes(8, 1) + speed, speedOnly},
        {"truncated 64-bit keeps earlier", speed + key(11, 1) + Bytes(7, 0), speedOnly},
        {"truncated 32-bit keeps earlier", latitude + key(4, 5) + Bytes(3, 0),
         TL::DecodedSeiMetadata{.latitude = 1.5}},
        {"group wire type stops", speed + key(5, 3) + latitude, speedOnly},
        {"wire type 7 stops", speed + key(5, 7) + latitude, speedOnly},
        {"truncated key stops", speed + Bytes{0x80}, speedOnly},
        {"shorter than 2 bytes", {0x08}, std::nullopt},
        {"two bytes of nothing useful", {0x00, 0x00}, none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::decodeSeiMetadata(span(c.payload)), c.expected) << c.name;
}

TEST(TelemetryBytes, VarintFieldsKeepTheirWidths)
{
    // 256 has a zero low byte, so the blinker being true shows that any non-zero varint counts as
    // true.
    const Bytes payload =
        varintField(1, 0x1'0000'0005ull) + varintField(2, uint64_t(-1)) + varintField(7, 256);
    const auto m = TL::decodeSeiMetadata(span(payload));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, 5u);   // low 32 bits
    EXPECT_EQ(m->gearState, -1); // the 64 bits as signed
    EXPECT_TRUE(m->blinkerOnLeft);
}

TEST(TelemetryBytes, NonFiniteNumbersReadAsZero)
{
    // Non-finite floats and doubles become 0, while the finite heading after them is still read.
    const Bytes payload = fixed32Field(4, std::numeric_limits<float>::quiet_NaN()) +
                          fixed64Field(11, std::numeric_limits<double>::infinity()) +
                          fixed64Field(12, -std::numeric_limits<double>::infinity()) + fixed64Field(13, 90.0);
    const auto m = TL::decodeSeiMetadata(span(payload));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->vehicleSpeedMPS, 0.f);
    EXPECT_EQ(m->latitude, 0.0);
    EXPECT_EQ(m->longitude, 0.0);
    EXPECT_EQ(m->headingDeg, 90.0);
}

TEST(TelemetryBytes, ExtractSeiPayload)
{
    // The 00 00 01 inside makes the writer insert an escape, so each good case also checks
    // unescaping. The header argument is 1 for H.264 units and 2 for H.265.
    const Bytes msg = {0x25, 0x00, 0x00, 0x01, 0x7F};
    const struct {
        const char *name;
        Bytes nal;
        size_t header;
        std::optional<Bytes> expected;
    } cases[] = {
        {"H.264 framing", h264Sei(msg), 1, msg},
        {"H.265 framing", h265Sei(msg), 2, msg},
        {"single 0x42", seiNal({0x06}, msg, 1), 1, msg},
        {"escaped zeros restored", h264Sei({0x00, 0x00, 0x00, 0x00}), 1, Bytes{0x00, 0x00, 0x00, 0x00}},
        {"no 0x42 run", {0x06, 0x05, 0x09, 0x41, 0x69, 0x01, 0x80}, 1, std::nullopt},
        {"no 0x69 marker", {0x06, 0x05, 0x09, 0x42, 0x68, 0x01, 0x80}, 1, std::nullopt},
        {"marker is the last byte", {0x06, 0x05, 0x09, 0x42, 0x42, 0x69}, 1, std::nullopt},
        {"nothing between marker and stop byte", {0x06, 0x05, 0x09, 0x42, 0x69, 0x80}, 1, std::nullopt},
        {"run reaches the end", {0x06, 0x05, 0x09, 0x42, 0x42, 0x42}, 1, std::nullopt},
        {"shorter than header + 4", {0x06, 0x05, 0x09, 0x42}, 1, std::nullopt},
        {"header longer than unit", {0x06}, 2, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::extractSeiPayload(span(c.nal), c.header), c.expected) << c.name;
}

TEST(TelemetryBytes, ClassifyNalByCodec)
{
    using R = TL::NalRole;
    using C = TL::VideoCodec;
    // For each first byte, the row gives the expected role with the codec unknown, H.264 and
    // H.265. When the codec is unknown, a byte either codec reads as SEI is taken as SEI;
    // otherwise it is a frame if either codec reads it as a slice, else it is skipped.
    const struct {
        uint8_t b;
        R unknown, h264, h265;
    } cases[] = {
        {0x06, R::seiH264, R::seiH264, R::frame},   // H.264 SEI; in H.265 a TSA_R slice
        {0x4E, R::seiH265, R::skipped, R::seiH265}, // H.265 prefix SEI
        {0x50, R::seiH265, R::skipped, R::seiH265}, // H.265 suffix SEI
        {0x65, R::frame, R::frame, R::skipped},     // H.264 IDR
        {0x41, R::frame, R::frame, R::skipped},     // H.264 non-IDR slice
        {0x26, R::frame, R::skipped, R::frame},     // H.265 IDR_W_RADL
        {0x02, R::frame, R::skipped, R::frame},     // H.265 TRAIL_R
        {0x09, R::frame, R::skipped, R::frame},     // H.264 access unit delimiter; H.265 type 4
        {0x67, R::skipped, R::skipped, R::skipped}, // H.264 SPS
        {0x40, R::skipped, R::skipped, R::skipped}, // H.265 VPS
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TL::classifyNal(c.b, C::unknown), c.unknown) << int(c.b);
        EXPECT_EQ(TL::classifyNal(c.b, C::h264), c.h264) << int(c.b);
        EXPECT_EQ(TL::classifyNal(c.b, C::h265), c.h265) << int(c.b);
    }
}

TEST(TelemetryBytes, MediaDataRange)
{
    // The ftyp box is 16 bytes, so f is 16. A 32-bit mdat header is 8 bytes and a 64-bit one 16,
    // which gives ranges of 20 payload bytes after f+8 or f+16.
    const Bytes ftyp = box("ftyp", text("isom") + be32(0));
    const Bytes payload(20, 0xAB);
    const size_t f = ftyp.size();
    const struct {
        const char *name;
        Bytes file;
        std::optional<TL::ByteRange> expected;
    } cases[] = {
        {"after ftyp", ftyp + box("mdat", payload), TL::ByteRange{f + 8, f + 28}},
        {"64-bit size", ftyp + box64("mdat", payload), TL::ByteRange{f + 16, f + 36}},
        {"size 0 runs to the end", ftyp + be32(0) + text("mdat") + payload, TL::ByteRange{f + 8, f + 28}},
        {"truncated mdat ends at the file's end", ftyp + be32(1000) + text("mdat") + payload,
         TL::ByteRange{f + 8, f + 28}},
        {"first mdat wins", box("mdat", {1, 2}) + box("mdat", payload), TL::ByteRange{8, 10}},
        {"no mdat", ftyp + box("moov", payload), std::nullopt},
        {"mdat smaller than its header", ftyp + be32(4) + text("mdat") + payload, std::nullopt},
        {"box smaller than its header before mdat", be32(3) + text("free") + box("mdat", payload),
         std::nullopt},
        {"64-bit size 0", ftyp + be32(1) + text("mdat") + be64(0) + payload, std::nullopt},
        {"64-bit size below its header", ftyp + be32(1) + text("mdat") + be64(12) + payload, std::nullopt},
        {"64-bit size beyond int64", ftyp + be32(1) + text("free") + be64(~0ull) + box("mdat", payload),
         std::nullopt},
        {"64-bit size cut short", ftyp + be32(1) + text("mdat") + be32(0), std::nullopt},
        {"box past the end before mdat", be32(500) + text("free") + box("mdat", payload), std::nullopt},
        {"fewer than 8 bytes", {0, 0, 0}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::mediaDataRange(span(c.file)), c.expected) << c.name;
}

TEST(TelemetryBytes, VideoCodecFromTheFirstVideoSampleEntry)
{
    const Bytes ftyp = box("ftyp", text("isom") + be32(0));
    const Bytes mdat = box("mdat", Bytes(16, 0));
    const Bytes soundTrack = movieWithSampleEntry("mp4a", "soun");
    const Bytes videoTrack = movieWithSampleEntry("hev1");
    // Two tracks in one moov: sound first, then video.
    const Bytes twoTracks = box("moov", Bytes(soundTrack.begin() + 8, soundTrack.end()) +
                                            Bytes(videoTrack.begin() + 8, videoTrack.end()));
    using C = TL::VideoCodec;
    const struct {
        const char *name;
        Bytes file;
        C expected;
    } cases[] = {
        {"avc1", ftyp + movieWithSampleEntry("avc1") + mdat, C::h264},
        {"avc3", ftyp + movieWithSampleEntry("avc3") + mdat, C::h264},
        {"hvc1 after the mdat", ftyp + mdat + movieWithSampleEntry("hvc1"), C::h265},
        {"hev1 after a sound track", ftyp + twoTracks + mdat, C::h265},
        {"other video codec", ftyp + movieWithSampleEntry("mp4v") + mdat, C::unknown},
        {"no moov", ftyp + mdat, C::unknown},
        {"moov behind a truncated mdat", ftyp + be32(900) + text("mdat") + movieWithSampleEntry("hvc1"),
         C::unknown},
        {"only a sound track", ftyp + soundTrack + mdat, C::unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::videoCodec(span(c.file)), c.expected) << c.name;
}

TEST(TelemetryBytes, PayloadsBelongToTheFrameThatFollows)
{
    const Bytes a = {0x08, 0x01}, b = {0x08, 0x02}, c = {0x08, 0x03};
    // 0x65 is an H.264 IDR slice and 0x67 an SPS, which counts as no frame.
    const Bytes slice = {0x65, 0x88, 0x80}, sps = {0x67, 0x42, 0x00};
    // sps, SEI a, frame 0, frame 1, SEI b (dropped), SEI c, frame 2, frame 3, SEI a (pending at end)
    const Bytes data =
        stream({sps, h264Sei(a), slice, slice, h264Sei(b), h264Sei(c), slice, slice, h264Sei(a)});
    // Each payload carries the index of the next frame. b and c precede the same frame, and the
    // later c replaces b. The trailing a takes index 4, one past the last frame.
    const std::vector<TL::SeiPayload> expected = {{0, a}, {2, c}, {4, a}};
    EXPECT_EQ(TL::collectSeiPayloads(span(data)), expected);
    // Naming H.264 explicitly gives the same pairing as the combined rules.
    EXPECT_EQ(TL::collectSeiPayloads(span(data), TL::VideoCodec::h264), expected);
}

TEST(TelemetryBytes, WalkEndsAtBadLengthsKeepingWhatItFound)
{
    const Bytes a = {0x08, 0x01};
    const Bytes slice = {0x65, 0x88, 0x80};
    // One payload at frame 0, followed by a tail whose bad length ends the walk.
    const Bytes found = stream({h264Sei(a), slice});
    const std::vector<TL::SeiPayload> expected = {{0, a}};
    const struct {
        const char *name;
        Bytes tail;
    } cases[] = {
        {"length below 3", be32(2) + Bytes{0x65, 0x88} + stream({h264Sei(a), slice})},
        {"length above 49,999,999", be32(50'000'000) + Bytes(8, 0x65)},
        {"unit past the end", be32(100) + Bytes(20, 0x65)},
        {"four bytes left", be32(3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::collectSeiPayloads(span(found + c.tail)), expected) << c.name;
}

TEST(TelemetryBytes, StreamWithoutPayloadInItsFirst2000FramesIsAbandoned)
{
    const Bytes a = {0x08, 0x01};
    const Bytes slice = {0x41, 0x9A, 0x80};
    Bytes frames;
    for (int i = 0; i < 1999; ++i) {
        const Bytes u = unit(slice);
        frames.insert(frames.end(), u.begin(), u.end());
    }
    // Here the SEI arrives after the 2000th frame (index 1999), so nothing is returned.
    const Bytes late = frames + unit(slice) + unit(h264Sei(a)) + unit(slice);
    EXPECT_TRUE(TL::collectSeiPayloads(span(late)).empty());
    const Bytes inTime = frames + unit(h264Sei(a)) + unit(slice);
    // Arriving just before that frame, the payload is kept at index 1999.
    const std::vector<TL::SeiPayload> expected = {{1999, a}};
    EXPECT_EQ(TL::collectSeiPayloads(span(inTime)), expected);
}

TEST(TelemetryBytes, CodecDecidesWhichUnitsCountAsFrames)
{
    const Bytes a = {0x08, 0x01}, b = {0x08, 0x02};
    // H.265: an IDR, then a TSA_R slice whose first byte is 0x06, which the combined rules take
    // for an H.264 SEI and drop.
    const Bytes h265 = stream({{0x40, 0x01, 0x0C},
                               h265Sei(a),
                               {0x26, 0x01, 0xAF},
                               {0x06, 0x01, 0xD0},
                               h265Sei(b),
                               {0x02, 0x01, 0xD0}});
    // With the codec known, the VPS is skipped and the TSA_R slice counts as frame 1, so b lands
    // at 2.
    EXPECT_EQ(TL::collectSeiPayloads(span(h265), TL::VideoCodec::h265),
              (std::vector<TL::SeiPayload>{{0, a}, {2, b}}));
    // The combined rules take 0x06 01 D0 for an SEI. Because it has no 0x42 run it yields nothing,
    // and no frame is counted, so b lands at 1.
    EXPECT_EQ(TL::collectSeiPayloads(span(h265)), (std::vector<TL::SeiPayload>{{0, a}, {1, b}}));
    // H.264 with access unit delimiters, which the combined rules count as H.265 slices.
    const Bytes aud = {0x09, 0xF0, 0x00};
    const Bytes h264 = stream({aud, h264Sei(a), {0x65, 0x88, 0x80}, aud, h264Sei(b), {0x41, 0x9A, 0x80}});
    EXPECT_EQ(TL::collectSeiPayloads(span(h264), TL::VideoCodec::h264),
              (std::vector<TL::SeiPayload>{{0, a}, {1, b}}));
    // Counted as frames, the delimiters shift a to index 1 and b to index 3.
    EXPECT_EQ(TL::collectSeiPayloads(span(h264)), (std::vector<TL::SeiPayload>{{1, a}, {3, b}}));
}

TEST(TelemetryBytes, BaseFrame)
{
    const struct {
        std::vector<int64_t> frames;
        int64_t base;
    } cases[] = {
        {{3, 6, 9}, 3}, {{3, 5, 7}, 0}, {{0, 1, 2}, 0}, {{1, 2, 3}, 1}, {{2, 4}, 2}, {{5}, 0}, {{}, 0},
    };
    for (const auto &c : cases) {
        std::vector<TL::SeiPayload> payloads;
        for (int64_t f : c.frames)
            payloads.push_back({f, {}});
        EXPECT_EQ(TL::baseFrame(payloads), c.base) << c.frames.size();
    }
}

// Random and mutated inputs: every parser of file bytes must end without fault.
TEST(TelemetryBytes, ArbitraryBytesNeverFault)
{
    // The fixed seed makes all 3000 rounds repeat exactly.
    std::mt19937 rng(7);
    const Bytes good = box("ftyp", text("isom")) + movieWithSampleEntry("avc1") +
                       box("mdat", stream({h264Sei(fullMessage()), {0x65, 0x88, 0x80}}));
    for (int round = 0; round < 3000; ++round) {
        Bytes input = good;
        if (round % 3 == 0) {
            // Every third round is up to 199 random bytes. The other rounds overwrite 1 to 5 bytes
            // of a valid file and then truncate it.
            input.assign(size_t(rng() % 200), 0);
            for (uint8_t &b : input)
                b = uint8_t(rng());
        } else {
            for (int k = 0; k < 1 + round % 5; ++k)
                input[rng() % input.size()] = uint8_t(rng());
            // The modulus by size + 1 lets the input shrink to nothing.
            input.resize(rng() % (input.size() + 1));
        }
        const auto whole = span(input);
        TL::videoCodec(whole);
        if (const auto range = TL::mediaDataRange(whole)) {
            // A returned range must lie inside the input before it is cut out with subspan.
            ASSERT_LE(range->begin, range->end);
            ASSERT_LE(range->end, input.size());
            for (const auto &p :
                 TL::collectSeiPayloads(whole.subspan(range->begin, range->end - range->begin)))
                TL::decodeSeiMetadata(p.payload);
        }
        TL::collectSeiPayloads(whole);
        TL::decodeSeiMetadata(whole);
        // The header length alternates between the H.264 value (1) and the H.265 value (2).
        TL::extractSeiPayload(whole, 1 + round % 2);
    }
}

} // namespace telemetry_bytes_test
