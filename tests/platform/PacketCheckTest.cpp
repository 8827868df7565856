/*
 * Checks the H.264 packet check against a generated camera file. cameraPackets writes the file,
 * reads its video packets back through MediaReader and builds the layout from the stream's sample
 * description; checkBytes passes one packet to packetcheck::check. The first test damages copies
 * of a key packet and a predicted one and expects each damage to give its own Fault. The second
 * feeds hand-made sample descriptions and expects only the well-formed one to give a valid layout.
 */
#include "platform/media/PacketCheck.h"
#include "platform/media/FFmpegPtr.h"

#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace packet_check_test
{
namespace
{
// If the file cannot be written or opened, cameraPackets returns this with no packets and a
// default-built layout; the test's asserts on the layout and the count catch that.
struct Packets {
    packetcheck::H264Layout layout;
    std::vector<std::pair<QByteArray, bool>> packets; // bytes, key mark
};

// The video packets of a generated camera file (the cars' layout: a telemetry SEI before each
// slice), as the container hands them over.
Packets cameraPackets(const QString &path)
{
    Packets out;
    sample::FileSpec spec;
    spec.frames = 24;
    spec.fps = 12;
    spec.telemetry.resize(24, sample::TelemetryFrame{});
    if (!sample::writeCameraFile(path, spec))
        return out;
    auto reader = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!reader)
        return out;
    const AVCodecParameters *codec = reader->videoStream()->codecpar;
    out.layout = packetcheck::H264Layout::fromAvcC(codec->extradata, size_t(codec->extradata_size),
                                                   codec->width, codec->height);
    // From zero to positive infinity, so no packet of the file is left out by the range.
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    const ffmpeg::PacketPtr p(av_packet_alloc());
    // Only the video stream's packets are kept, so the count matches the 24 frames written.
    while (reader->readPacket(p.get()))
        if (p->stream_index == reader->videoStream()->index)
            out.packets.emplace_back(QByteArray(reinterpret_cast<const char *>(p->data), p->size),
                                     (p->flags & AV_PKT_FLAG_KEY) != 0);
    return out;
}

packetcheck::Fault checkBytes(const QByteArray &bytes, bool key, const packetcheck::H264Layout &layout)
{
    return packetcheck::check(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), key,
                              layout);
}

// The offset of the last unit of a packet (the slice: the SEI comes first).
qsizetype lastUnit(const QByteArray &bytes)
{
    // Reads 4-byte big-endian length prefixes, which is why the test asserts lengthSize 4 before
    // using it. Example: a 10-byte SEI, then a slice: at 0, last becomes 0 and at becomes 14; at
    // 14, last becomes 14 and at jumps past the end, so 14 is returned.
    qsizetype at = 0, last = 0;
    while (at + 4 <= bytes.size()) {
        last = at;
        const uint32_t n = (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
        at += 4 + qsizetype(n);
    }
    return last;
}
} // namespace

// Every packet of an intact file passes; each kind of damage a copy can carry is named, in a key
// picture and in a predicted one alike.
TEST(PacketCheck, IntactPacketsPassAndEachDamageIsNamed)
{
    using packetcheck::Fault;
    QTemporaryDir dir;
    const Packets file = cameraPackets(dir.filePath("front.mp4"));
    ASSERT_TRUE(file.layout.valid);
    EXPECT_EQ(file.layout.lengthSize, 4);
    ASSERT_EQ(file.packets.size(), 24u);
    // The undamaged file must pass before any damage is judged.
    for (const auto &[bytes, key] : file.packets)
        EXPECT_EQ(checkBytes(bytes, key, file.layout), Fault::none);

    struct Case {
        const char *name;
        std::function<void(QByteArray &)> damage;
        Fault fault;
        bool flipKey = false;
    } cases[] = {
        {"nothing", [](QByteArray &) {}, Fault::none},
        {"no bytes", [](QByteArray &b) { b.clear(); }, Fault::empty},
        {"cut short", [](QByteArray &b) { b.chop(3); }, Fault::framing},
        {"a length of zero", [](QByteArray &b) { b.replace(lastUnit(b), 4, QByteArray(4, 0)); },
         Fault::framing},
        {"bytes after the last unit", [](QByteArray &b) { b.append("\x00\x00", 2); }, Fault::framing},
        {"forbidden bit",
         [](QByteArray &b) { b[lastUnit(b) + 4] = char(uint8_t(b[lastUnit(b) + 4]) | 0x80); },
         Fault::forbiddenBit},
        {"zeros inside the slice",
         [](QByteArray &b) {
             // Halfway between the slice's length prefix and the packet's end, so the bytes
             // written land inside the slice's payload.
             const qsizetype mid = lastUnit(b) + (b.size() - lastUnit(b)) / 2;
             b.replace(mid, 8, QByteArray(8, 0));
         },
         Fault::startCodeInside},
        {"a start code inside the slice",
         [](QByteArray &b) {
             const qsizetype mid = lastUnit(b) + (b.size() - lastUnit(b)) / 2;
             b.replace(mid, 4, QByteArray("\x00\x00\x01\x41", 4));
         },
         Fault::startCodeInside},
        {"a parameter set the file lacks",
         [](QByteArray &b) {
             // first_mb 0 (1), slice type 0 (1), pps id 30 (000011111): an unknown set.
             const qsizetype at = lastUnit(b) + 5;
             // At offset 5 from the slice's prefix: 4 length bytes, then the unit's header byte,
             // so these are the first bytes of the slice header.
             b[at] = char(0xC3);
             b[at + 1] = char(0xE0);
         },
         Fault::sliceHeader},
        {"key mark on a packet that is not intra", [](QByteArray &) {}, Fault::keyMismatch, true},
        {"the slice gone", [](QByteArray &b) { b.truncate(lastUnit(b)); }, Fault::noPicture},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each damage is tried on packet 0, a key picture, and packet 5, a predicted one; the next
        // check holds that split.
        for (const size_t index : {size_t(0), size_t(5)}) { // a key picture, a predicted one
            SCOPED_TRACE(index);
            QByteArray bytes = file.packets[index].first;
            bool key = file.packets[index].second;
            EXPECT_EQ(key, index == 0);
            c.damage(bytes);
            // Flipping works both ways: an intra packet loses its mark and a predicted one gains
            // it, and either must give keyMismatch.
            if (c.flipKey)
                key = !key;
            EXPECT_EQ(checkBytes(bytes, key, file.layout), c.fault) << packetcheck::faultName(c.fault);
        }
    }
}

// A sample description the check cannot read gives no layout, so the caller decodes instead.
TEST(PacketCheck, UnreadableSampleDescriptionGivesNoLayout)
{
    const uint8_t annexB[] = {0, 0, 0, 1, 0x67, 0x42};
    const uint8_t noPictureSet[] = {1, 0x42, 0, 0x1e, 0xff, 0xe1, 0, 2, 0x67, 0x42, 0};
    const uint8_t threeByteLengths[] = {1, 0x42, 0, 0x1e, 0xfe, 0xe1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xce};
    EXPECT_FALSE(packetcheck::H264Layout::fromAvcC(nullptr, 0, 160, 120).valid);
    EXPECT_FALSE(packetcheck::H264Layout::fromAvcC(annexB, sizeof annexB, 160, 120).valid);
    EXPECT_FALSE(packetcheck::H264Layout::fromAvcC(noPictureSet, sizeof noPictureSet, 160, 120).valid);
    EXPECT_FALSE(
        packetcheck::H264Layout::fromAvcC(threeByteLengths, sizeof threeByteLengths, 160, 120).valid);
    // Differs from threeByteLengths only in its fifth byte, so that byte alone decides the refusal
    // above.
    const uint8_t good[] = {1, 0x42, 0, 0x1e, 0xff, 0xe1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xce};
    const auto layout = packetcheck::H264Layout::fromAvcC(good, sizeof good, 160, 120);
    EXPECT_TRUE(layout.valid);
    EXPECT_TRUE(layout.ppsIds[0]);
    // 160 / 16 gives 10 macroblocks across; 120 / 16 is 7.5, rounded up to 8 rows, so 80.
    EXPECT_EQ(layout.macroblocks, 10 * 8);
}

} // namespace packet_check_test
