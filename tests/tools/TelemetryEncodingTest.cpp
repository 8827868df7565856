/*
 * Checks the byte encoders that build telemetry for sample footage against the readers in
 * FootageBytes. The first encoder adds emulation prevention: a 03 is inserted after two zero bytes
 * when the next byte is 00 to 03. The second writes a telemetry message with sixteen fields, and
 * the third frames a message as a unit with a header, a marker run and a trailing byte. Each
 * output is read back through footage::unescape or footage::decodeMessage, so a change to only one
 * side fails here.
 */
#include "FootageBytes.h"
#include "sample/SampleFootage.h"

#include <gtest/gtest.h>

#include <limits>

namespace telemetry_encoding_test
{

using namespace sample;

namespace
{

// Turns the hex text of the table below into bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// True when the bytes hold a sequence a start-code scanner could misread: 00 00 00..03.
bool hasUnescapedZeros(const QByteArray &bytes)
{
    // The i + 2 bound keeps the three-byte window in range, so inputs under three bytes return
    // false.
    for (qsizetype i = 0; i + 2 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && uint8_t(bytes[i + 2]) <= 3 && bytes[i + 2] != 3)
            return true;
    return false;
}

} // namespace

TEST(EmulationPrevention, TableOfSequences)
{
    // A worked case: the five zeros of "0000000000" become 00 00 03 00 00 03 00. A 03 goes in
    // before the third zero, the count restarts at that zero, and the same happens again two zeros
    // later, leaving the last zero alone.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"000000", "00000300"},
        {"000001", "00000301"},
        {"000002", "00000302"},
        {"000003", "00000303"},
        {"000004", "000004"},
        {"0000", "0000"},           // trailing zeros stay as they are
        {"00000000", "0000030000"}, // the escape resets the zero count
        {"0000000000", "000003000003"
                       "00"},
        {"00000100000200", "00000301000003"
                           "0200"},
        {"11000022", "11000022"},
        {"000080", "000080"},
        {"0001000001", "0001000003"
                       "01"},
    };
    for (const auto &c : cases) {
        // The round trip through footage::unescape must give back the input exactly, including
        // trailing zeros that got no escape.
        EXPECT_EQ(addEmulationPrevention(hex(c.in)).toHex(), hex(c.out).toHex()) << "input " << c.in;
        EXPECT_EQ(footage::unescape(addEmulationPrevention(hex(c.in))).toHex(), hex(c.in).toHex()) << c.in;
    }
}

TEST(TelemetryMessage, WritesAllSixteenFieldsInOrderAndRoundTrips)
{
    // Every field is set to a non-default value, so a field skipped or swapped by the encoder
    // changes what is decoded.
    TelemetryFrame f;
    f.version = 7;
    f.gearState = 2;
    f.frameSeqNo = 1234567890123ull;
    f.vehicleSpeedMPS = 27.5f;
    f.acceleratorPedalPosition = 42.25f;
    f.steeringWheelAngle = -123.5f;
    f.blinkerOnLeft = true;
    f.brakeApplied = true;
    f.autopilotState = 3;
    f.latitude = 37.774929;
    f.longitude = -122.419416;
    f.headingDeg = 359.99;
    f.linearAccelX = -1.25;
    f.linearAccelY = 0.5;
    f.linearAccelZ = 9.81;

    const auto decoded = footage::decodeMessage(encodeTelemetryMessage(f));
    EXPECT_TRUE(decoded.problem.isEmpty()) << decoded.problem.toStdString();
    // Fields must come out numbered 1 to 16, each once and in ascending order.
    EXPECT_EQ(decoded.fieldOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(footage::sameFrame(decoded.frame, f));
}

TEST(TelemetryMessage, DefaultsAndNegativeEnumsAreWritten)
{
    // An all-default frame checks that zero values are still written, not skipped.
    TelemetryFrame zero;
    zero.version = 0;
    zero.gearState = 0;
    const QByteArray bytes = encodeTelemetryMessage(zero);
    const auto decoded = footage::decodeMessage(bytes);
    EXPECT_EQ(decoded.fieldOrder.size(), 16u); // zeros are not omitted
    EXPECT_TRUE(footage::sameFrame(decoded.frame, zero));

    TelemetryFrame negative;
    // Extremes: the lowest int64 and the highest uint64, plus a negative gear, must all survive
    // the round trip.
    negative.gearState = -1;
    negative.autopilotState = std::numeric_limits<int64_t>::min();
    negative.frameSeqNo = std::numeric_limits<uint64_t>::max();
    const auto back = footage::decodeMessage(encodeTelemetryMessage(negative));
    EXPECT_TRUE(back.problem.isEmpty()) << back.problem.toStdString();
    EXPECT_TRUE(footage::sameFrame(back.frame, negative));
}

TEST(SeiNal, CarsFramingWithEscapedZeroHeavyMessage)
{
    TelemetryFrame zero; // mostly zero bytes: forces emulation prevention inside the message
    zero.gearState = 0;
    const QByteArray message = encodeTelemetryMessage(zero);
    // The message is wrapped whole in a unit; the expects below check the framing bytes at fixed
    // positions.
    const QByteArray nal = buildSeiNal(message);

    ASSERT_GE(nal.size(), 8);
    EXPECT_EQ(uint8_t(nal[0]), 0x06);
    EXPECT_EQ(uint8_t(nal[1]), 0x05);
    EXPECT_EQ(uint8_t(nal[2]), kSeiMarkerRunLength + 1 + message.size()); // size of the unescaped payload
    for (int i = 0; i < kSeiMarkerRunLength; ++i)
        EXPECT_EQ(uint8_t(nal[3 + i]), 0x42);
    EXPECT_EQ(uint8_t(nal[3 + kSeiMarkerRunLength]), 0x69);
    EXPECT_EQ(uint8_t(nal[nal.size() - 1]), 0x80);

    // Index 0 to 2 is the header, then the marker run, then one byte at 3 + run, so the escaped
    // message starts at 4 + run. Dropping those 4 + run bytes and the last byte leaves size − 5 −
    // run bytes.
    const QByteArray escaped = nal.mid(4 + kSeiMarkerRunLength, nal.size() - 5 - kSeiMarkerRunLength);
    EXPECT_NE(escaped, message); // there was something to escape
    // No run of two zeros followed by 00 to 02 may appear anywhere after the first byte.
    EXPECT_FALSE(hasUnescapedZeros(nal.mid(1)));
    EXPECT_EQ(footage::unescape(escaped), message);
}

TEST(SeiNal, LongPayloadSizeUsesExtensionBytes)
{
    const QByteArray message(300, 'a');
    const QByteArray nal = buildSeiNal(message);
    // The payload size is the marker run, one byte and the 300-byte message, which is above 255.
    const int payload = kSeiMarkerRunLength + 1 + 300;
    // A size over 255 is written as a 0xFF byte followed by the remainder, so the marker run
    // starts one byte later, at index 4 instead of 3.
    EXPECT_EQ(uint8_t(nal[2]), 0xFF);
    EXPECT_EQ(uint8_t(nal[3]), payload - 255);
    EXPECT_EQ(uint8_t(nal[4]), 0x42);
}

} // namespace telemetry_encoding_test
