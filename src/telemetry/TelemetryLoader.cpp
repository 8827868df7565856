#include "telemetry/TelemetryLoader.h"

#include "model/PlainStringOrder.h"
#include "platform/MediaProbe.h"
#include "platform/PositionalFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using Bytes = TelemetryLoader::Bytes;

constexpr uint32_t fourcc(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

uint32_t readBE32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t readBE64(const uint8_t *p)
{
    return uint64_t(readBE32(p)) << 32 | readBE32(p + 4);
}

// One box header: the box spans [offset, offset + size) and its content starts after the header.
// The size may reach past the buffer (a truncated file); callers decide what that means.
struct BoxHeader {
    uint32_t type = 0;
    uint64_t headerLength = 0;
    uint64_t size = 0;
};

// Reads the header at offset (offset <= bytes.size()). None when fewer bytes remain than the
// header needs, when the size is smaller than the header itself (which also covers a 64-bit size
// of 0) or too large for a signed 64-bit count: every such box would stall or derail a walk.
std::optional<BoxHeader> readBoxHeader(Bytes bytes, size_t offset)
{
    const size_t remaining = bytes.size() - offset;
    if (remaining < 8)
        return std::nullopt;
    const uint8_t *p = bytes.data() + offset;
    BoxHeader box{readBE32(p + 4), 8, readBE32(p)};
    if (box.size == 0) {
        box.size = remaining;
    } else if (box.size == 1) {
        if (remaining < 16)
            return std::nullopt;
        box.size = readBE64(p + 8);
        box.headerLength = 16;
    }
    if (box.size < box.headerLength || box.size > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return box;
}

// The content of the first child box of the given type, among boxes that lie wholly inside
// the parent; none when it is missing or the walk meets a malformed header first.
std::optional<Bytes> childBox(Bytes parent, uint32_t type)
{
    size_t offset = 0;
    while (offset < parent.size()) {
        const auto box = readBoxHeader(parent, offset);
        if (!box || box->size > parent.size() - offset)
            return std::nullopt;
        if (box->type == type)
            return parent.subspan(offset + box->headerLength, box->size - box->headerLength);
        offset += box->size;
    }
    return std::nullopt;
}

// Calls visit(type, content) for each box that lies wholly inside the parent, until it returns true.
template <typename Visit> void forEachBox(Bytes parent, Visit visit)
{
    size_t offset = 0;
    while (offset < parent.size()) {
        const auto box = readBoxHeader(parent, offset);
        if (!box || box->size > parent.size() - offset)
            return;
        if (visit(box->type, parent.subspan(offset + box->headerLength, box->size - box->headerLength)))
            return;
        offset += box->size;
    }
}

std::optional<TelemetryLoader::VideoCodec> trackCodec(Bytes trak)
{
    const auto mdia = childBox(trak, fourcc("mdia"));
    if (!mdia)
        return std::nullopt;
    // hdlr content: version and flags (4), pre-defined (4), handler type (4).
    std::optional<uint32_t> handler;
    if (const auto hdlr = childBox(*mdia, fourcc("hdlr")); hdlr && hdlr->size() >= 12)
        handler = readBE32(hdlr->data() + 8);
    if (handler && *handler != fourcc("vide"))
        return std::nullopt;
    std::optional<Bytes> box = childBox(*mdia, fourcc("minf"));
    if (box)
        box = childBox(*box, fourcc("stbl"));
    if (box)
        box = childBox(*box, fourcc("stsd"));
    // stsd content: version and flags (4), entry count (4), then the sample entries.
    if (!box || box->size() < 16)
        return std::nullopt;
    switch (readBE32(box->data() + 12)) {
    case fourcc("avc1"):
    case fourcc("avc3"):
        return TelemetryLoader::VideoCodec::h264;
    case fourcc("hvc1"):
    case fourcc("hev1"):
        return TelemetryLoader::VideoCodec::h265;
    default:
        // A track without handler box counts as video only when its entry names a video codec.
        if (!handler)
            return std::nullopt;
        return TelemetryLoader::VideoCodec::unknown;
    }
}

bool isHiddenName(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}
float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}
// A double bound for a 32-bit float field: beyond the float range it would become an infinity.
double floatRangeOrZero(double value)
{
    return std::fabs(value) <= double(std::numeric_limits<float>::max()) ? value : 0.0;
}

// A position the GPS-speed estimate can use: a real latitude and longitude, not the zero that
// stands for "no fix".
bool isUsablePosition(double latitude, double longitude)
{
    return latitude != 0 && longitude != 0 && std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
}

// A value a car can report for its field, or 0 (absent), as a value that is not finite reads.
double withinCarRange(double value, double lowest, double highest)
{
    return std::isfinite(value) && value >= lowest && value <= highest ? value : 0.0;
}

// The message with every field that no car can report read as absent. A position needs both
// halves: a planted latitude takes its longitude with it, so no point is drawn on the equator.
TelemetryLoader::DecodedSeiMetadata carReportable(TelemetryLoader::DecodedSeiMetadata d)
{
    using TL = TelemetryLoader;
    d.vehicleSpeedMPS =
        float(withinCarRange(d.vehicleSpeedMPS, -TL::kMaxSpeedMetresPerSecond, TL::kMaxSpeedMetresPerSecond));
    d.acceleratorPedalPosition =
        float(withinCarRange(d.acceleratorPedalPosition, 0, TL::kMaxAcceleratorPercent));
    d.steeringWheelAngle =
        float(withinCarRange(d.steeringWheelAngle, -TL::kMaxSteeringDegrees, TL::kMaxSteeringDegrees));
    if (withinCarRange(d.latitude, -90, 90) != d.latitude ||
        withinCarRange(d.longitude, -180, 180) != d.longitude) {
        d.latitude = 0;
        d.longitude = 0;
    }
    d.headingDeg = withinCarRange(d.headingDeg, -TL::kMaxHeadingDegrees, TL::kMaxHeadingDegrees);
    for (double *axis : {&d.linearAccelX, &d.linearAccelY, &d.linearAccelZ})
        *axis = withinCarRange(*axis, -TL::kMaxAccelerationMetresPerSecond2,
                               TL::kMaxAccelerationMetresPerSecond2);
    return d;
}

// Where the walk finds things among the top-level boxes of a file.
struct FileLayout {
    std::optional<TelemetryLoader::ByteRange> mediaData; // content of the first mdat
    std::optional<TelemetryLoader::ByteRange> movie;     // content of the first moov
    bool readFailed = false;                             // the source came back short
};

// Reads a box header at offset from the source (remaining = bytes from offset to the end of the
// source), by the rules of readBoxHeader. readFailed is set when the source fails a read.
std::optional<BoxHeader> readSourceBoxHeader(ByteSource &source, uint64_t offset, bool &readFailed)
{
    const uint64_t remaining = source.size() - offset;
    uint8_t header[16];
    const size_t length = size_t(std::min<uint64_t>(remaining, sizeof header));
    if (length < 8)
        return std::nullopt;
    if (!source.readAt(offset, {header, length})) {
        readFailed = true;
        return std::nullopt;
    }
    BoxHeader box{readBE32(header + 4), 8, readBE32(header)};
    if (box.size == 0) {
        box.size = remaining;
    } else if (box.size == 1) {
        if (length < 16)
            return std::nullopt;
        box.size = readBE64(header + 8);
        box.headerLength = 16;
    }
    if (box.size < box.headerLength || box.size > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return box;
}

// The first mdat and the first moov among the top-level boxes. An mdat reaching past the end of
// the file (an unfinished recording) is cut at the end; the walk ends at the first box that does
// not lie wholly inside the file, at a malformed header, once both are found, or after
// kMaxTopLevelBoxes boxes (real files hold a handful).
FileLayout readLayout(ByteSource &source)
{
    constexpr int kMaxTopLevelBoxes = 1024;
    FileLayout layout;
    const uint64_t size = source.size();
    uint64_t offset = 0;
    for (int count = 0; offset < size && count < kMaxTopLevelBoxes; ++count) {
        const auto box = readSourceBoxHeader(source, offset, layout.readFailed);
        if (!box)
            break;
        const uint64_t remaining = size - offset;
        const uint64_t contentBegin = offset + box->headerLength;
        if (box->type == fourcc("mdat") && !layout.mediaData)
            layout.mediaData = TelemetryLoader::ByteRange{
                size_t(contentBegin), size_t(box->size >= remaining ? size : offset + box->size)};
        if (box->size > remaining)
            break;
        if (box->type == fourcc("moov") && !layout.movie)
            layout.movie = TelemetryLoader::ByteRange{size_t(contentBegin), size_t(offset + box->size)};
        if (layout.movie && layout.mediaData)
            break;
        offset += box->size;
    }
    return layout;
}

// The codec of the first video track of a movie box's content.
TelemetryLoader::VideoCodec movieCodec(Bytes moov)
{
    TelemetryLoader::VideoCodec codec = TelemetryLoader::VideoCodec::unknown;
    forEachBox(moov, [&](uint32_t type, Bytes content) {
        if (type != fourcc("trak"))
            return false;
        if (const auto found = trackCodec(content)) {
            codec = *found;
            return true;
        }
        return false;
    });
    return codec;
}

// The codec named by the movie box of the layout; unknown when there is none or it is larger
// than any movie box of a camera file (then it is not read at all).
std::optional<TelemetryLoader::VideoCodec> readMovieCodec(ByteSource &source, const FileLayout &layout)
{
    constexpr size_t kMaxMovieBytes = size_t(16) << 20;
    if (!layout.movie || layout.movie->end - layout.movie->begin > kMaxMovieBytes)
        return TelemetryLoader::VideoCodec::unknown;
    std::vector<uint8_t> moov(layout.movie->end - layout.movie->begin);
    if (!source.readAt(layout.movie->begin, moov))
        return std::nullopt;
    return movieCodec(moov);
}

// Sequential reads of small regions through one bounded buffer: a window of the file is read
// with one call and serves every region inside it, so a stream of small units costs a few
// reads while the large frame slices between them are skipped, never read.
class Window
{
  public:
    static constexpr size_t kSpan = 1024;

    Window(ByteSource &source, uint64_t limit) : m_source(source), m_limit(limit) {}

    // n bytes at offset (offset + n <= limit), or nullptr when the source fails the read.
    const uint8_t *need(uint64_t offset, size_t n)
    {
        if (offset >= m_start && offset - m_start + n <= m_length)
            return m_buffer.data() + (offset - m_start);
        const size_t length = size_t(std::min<uint64_t>(std::max(n, kSpan), m_limit - offset));
        if (m_buffer.size() < length)
            m_buffer.resize(length);
        if (!m_source.readAt(offset, {m_buffer.data(), length})) {
            m_length = 0;
            return nullptr;
        }
        m_start = offset;
        m_length = length;
        return m_buffer.data();
    }

  private:
    ByteSource &m_source;
    uint64_t m_limit;
    std::vector<uint8_t> m_buffer;
    uint64_t m_start = 0;
    size_t m_length = 0;
};

// The payloads of the length-prefixed NAL units in [begin, end) of the source; nullopt when the
// source fails a read (the file changed under the walk).
std::optional<std::vector<TelemetryLoader::SeiPayload>>
walkUnits(ByteSource &source, uint64_t begin, uint64_t end, TelemetryLoader::VideoCodec codec)
{
    using NalRole = TelemetryLoader::NalRole;
    std::vector<TelemetryLoader::SeiPayload> payloads;
    std::optional<std::vector<uint8_t>> pending;
    bool found = false;
    int64_t frames = 0;
    uint64_t units = 0;
    size_t payloadBytes = 0;
    uint64_t position = begin;
    Window window(source, end);
    while (end - position > 4 && units++ < TelemetryLoader::kMaxUnitsPerFile &&
           payloads.size() < TelemetryLoader::kMaxPayloadsPerFile &&
           payloadBytes < TelemetryLoader::kMaxPayloadBytesPerFile) {
        const uint8_t *head = window.need(position, 5);
        if (!head)
            return std::nullopt;
        const uint32_t length = readBE32(head);
        if (length < 3 || length > 49'999'999)
            break;
        const uint64_t unitBegin = position + 4;
        if (length > end - unitBegin)
            break;
        position = unitBegin + length;

        NalRole role = TelemetryLoader::classifyNal(head[4], codec);
        if (role == NalRole::seiH264 || role == NalRole::seiH265) {
            const size_t headerLength = role == NalRole::seiH264 ? 1 : 2;
            role = NalRole::skipped;
            // Only units of a plausible SEI size are read; a larger one is skipped unread.
            if (length <= TelemetryLoader::kMaxSeiUnitBytes) {
                const uint8_t *unit = window.need(unitBegin, length);
                if (!unit)
                    return std::nullopt;
                if (auto payload = TelemetryLoader::extractSeiPayload({unit, length}, headerLength)) {
                    pending = std::move(payload);
                    found = true;
                    continue;
                }
            }
        }
        if (role == NalRole::frame) {
            if (pending) {
                payloadBytes += pending->size();
                payloads.push_back({frames, std::move(*pending)});
                pending.reset();
            }
            ++frames;
        }
        if (!found && frames >= TelemetryLoader::kFramesWithoutPayloadLimit)
            break;
    }
    if (pending && payloads.size() < TelemetryLoader::kMaxPayloadsPerFile)
        payloads.push_back({frames, std::move(*pending)});
    return payloads;
}

// A minute's share of source time: a duration that is unknown or not positive takes none.
double usableSeconds(const MediaTime &time)
{
    const double seconds = time.seconds();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

} // namespace

std::vector<TelemetrySample> TelemetryLoader::loadTelemetry(const QString &eventFolder,
                                                            const MinuteDurations &minuteDurations)
{
    const QStringList files = frontFiles(eventFolder);
    if (files.isEmpty())
        return {};
    const double excess = clipExcessDuration(files, minuteDurations);
    double runningOffset = -excess;

    std::vector<TelemetrySample> result;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        const MediaInfo info = MediaProbe::probe(path);
        const double rate = frameRate(info.hasVideo, info.nominalFrameRate);
        const double start =
            fileStartSeconds(size_t(i), minuteKey(path), runningOffset, excess, minuteDurations);

        std::vector<SeiPayload> payloads;
        PositionalFile file;
        if (file.open(path)) {
            // A file cut short during the walk gives no samples at all: what was read before the
            // cut may belong to a file that is being replaced.
            payloads = readSeiPayloads(file).value_or(std::vector<SeiPayload>());
        }
        const int64_t base = baseFrame(payloads);
        result.reserve(result.size() + payloads.size());
        std::optional<DecodedFrame> previous;
        for (const SeiPayload &payload : payloads) {
            auto frame = decodeFrame(payload, base, start, rate);
            if (!frame)
                continue;
            result.push_back(sampleWithoutId(*frame, previous ? &*previous : nullptr));
            previous = frame;
        }
        // A file that cannot be read still takes its duration, so later files keep their place.
        runningOffset = start + fileAdvanceSeconds(info.duration.seconds(), payloads.size(), rate);
    }
    // Identifiers are drawn once per returned sample: the smoothing makes new samples anyway.
    if (result.size() > kSmoothingThreshold) {
        smoothSpeeds(result);
    } else {
        for (TelemetrySample &sample : result)
            sample.id = QUuid::createUuid();
    }
    return result;
}

double TelemetryLoader::clipExcessDuration(const QStringList &files, const MinuteDurations &minuteDurations)
{
    if (files.isEmpty() || minuteDurations.empty())
        return 0;
    const auto entry = minuteDurations.find(minuteKey(files.first()));
    if (entry == minuteDurations.end())
        return 0;
    const double difference = MediaProbe::duration(files.first()).seconds() - entry->second.seconds();
    return std::isfinite(difference) && difference >= 0 ? difference : 0.0;
}

QStringList TelemetryLoader::frontFiles(const QString &eventFolder)
{
    if (eventFolder.isEmpty())
        return {};
    // Regular files (and links to them) only; hidden names are companions such as "._" files
    // that other systems leave beside the real ones.
    QStringList files;
    const QDir dir(eventFolder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (isHiddenName(name) || !name.contains(QLatin1String("front")))
            continue;
        if (QFileInfo(name).suffix().toLower() != QLatin1String("mp4"))
            continue;
        files.append(name);
    }
    // Bare names here, so the plain order of names is the file-name order of every other list.
    files = sortedPlain(files);
    for (QString &name : files)
        name = dir.filePath(name);
    return files;
}

QString TelemetryLoader::minuteKey(const QString &filePath)
{
    QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name.size() >= 16 ? name.left(16) : QString();
}

std::optional<TelemetryLoader::ByteRange> TelemetryLoader::mediaDataRange(Bytes file)
{
    MemoryByteSource source(file);
    return readLayout(source).mediaData;
}

TelemetryLoader::VideoCodec TelemetryLoader::videoCodec(Bytes file)
{
    MemoryByteSource source(file);
    return readMovieCodec(source, readLayout(source)).value_or(VideoCodec::unknown);
}

std::optional<std::vector<TelemetryLoader::SeiPayload>> TelemetryLoader::readSeiPayloads(ByteSource &source)
{
    const FileLayout layout = readLayout(source);
    if (layout.readFailed)
        return std::nullopt;
    if (!layout.mediaData)
        return std::vector<SeiPayload>();
    const std::optional<VideoCodec> codec = readMovieCodec(source, layout);
    if (!codec)
        return std::nullopt;
    return walkUnits(source, layout.mediaData->begin, layout.mediaData->end, *codec);
}

TelemetryLoader::NalRole TelemetryLoader::classifyNal(uint8_t b, VideoCodec codec)
{
    const int h264Type = b & 0x1F;
    const int h265Type = (b >> 1) & 0x3F;
    const bool h264 = codec != VideoCodec::h265;
    const bool h265 = codec != VideoCodec::h264;
    if (h264 && b == 0x06)
        return NalRole::seiH264;
    if (h265 && (h265Type == 39 || h265Type == 40))
        return NalRole::seiH265;
    if (h264 && (h264Type == 1 || h264Type == 5))
        return NalRole::frame;
    if (h265 && h265Type < 32)
        return NalRole::frame;
    return NalRole::skipped;
}

std::vector<TelemetryLoader::SeiPayload> TelemetryLoader::collectSeiPayloads(Bytes mediaData,
                                                                             VideoCodec codec)
{
    MemoryByteSource source(mediaData);
    return walkUnits(source, 0, mediaData.size(), codec).value_or(std::vector<SeiPayload>());
}

std::optional<std::vector<uint8_t>> TelemetryLoader::extractSeiPayload(Bytes nal, size_t headerLength)
{
    const size_t size = nal.size();
    if (headerLength > size || size - headerLength < 4)
        return std::nullopt;
    // The payload type and size bytes follow the NAL header; the cars' framing comes next.
    size_t i = headerLength + 2;
    if (nal[i] != 0x42)
        return std::nullopt;
    while (i < size && nal[i] == 0x42)
        ++i;
    // The marker must be followed by at least one payload byte and the trailing stop byte.
    if (i + 2 >= size || nal[i] != 0x69)
        return std::nullopt;
    return removeEmulationPrevention(nal.subspan(i + 1, size - 1 - (i + 1)));
}

std::vector<uint8_t> TelemetryLoader::removeEmulationPrevention(Bytes bytes)
{
    const size_t n = bytes.size();
    const uint8_t *in = bytes.data();
    std::vector<uint8_t> out(n);
    uint8_t *o = out.data();
    // Only a zero byte can start the 00 00 03 pattern, so the walk jumps from zero to zero and
    // copies the runs between escapes whole.
    size_t copied = 0;
    size_t i = 0;
    while (n >= 3 && i < n - 2) {
        const auto *zero = static_cast<const uint8_t *>(std::memchr(in + i, 0, n - 2 - i));
        if (!zero)
            break;
        i = size_t(zero - in);
        if (in[i + 1] == 0 && in[i + 2] == 3) {
            std::memcpy(o, in + copied, i + 2 - copied);
            o += i + 2 - copied;
            i += 3;
            copied = i;
        } else {
            ++i;
        }
    }
    if (copied < n) {
        std::memcpy(o, in + copied, n - copied);
        o += n - copied;
    }
    out.resize(size_t(o - out.data()));
    return out;
}

std::optional<TelemetryLoader::DecodedSeiMetadata> TelemetryLoader::decodeSeiMetadata(Bytes payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    DecodedSeiMetadata m;
    const size_t n = payload.size();
    size_t index = 0;
    while (index < n) {
        const auto key = readVarint(payload, index);
        if (!key || key->value > 807)
            break;
        index = key->next;
        const uint64_t field = key->value >> 3;
        const unsigned wireType = unsigned(key->value & 7);
        if (wireType == 0) {
            const auto v = readVarint(payload, index);
            if (!v)
                break;
            index = v->next;
            switch (field) {
            case 1:
                m.version = uint32_t(v->value);
                break;
            case 2:
                m.gearState = int64_t(v->value);
                break;
            case 3:
                m.frameSeqNo = v->value;
                break;
            case 7:
                m.blinkerOnLeft = v->value != 0;
                break;
            case 8:
                m.blinkerOnRight = v->value != 0;
                break;
            case 9:
                m.brakeApplied = v->value != 0;
                break;
            case 10:
                m.autopilotState = int64_t(v->value);
                break;
            default:
                break;
            }
        } else if (wireType == 1) {
            if (n - index < 8)
                break;
            const double v = finiteOrZero(std::bit_cast<double>(readFixed64(payload, index)));
            index += 8;
            switch (field) {
            case 11:
                m.latitude = v;
                break;
            case 12:
                m.longitude = v;
                break;
            case 13:
                m.headingDeg = v;
                break;
            case 14:
                m.linearAccelX = floatRangeOrZero(v);
                break;
            case 15:
                m.linearAccelY = floatRangeOrZero(v);
                break;
            case 16:
                m.linearAccelZ = floatRangeOrZero(v);
                break;
            default:
                break;
            }
        } else if (wireType == 5) {
            if (n - index < 4)
                break;
            uint32_t raw = 0;
            for (int k = 3; k >= 0; --k)
                raw = raw << 8 | payload[index + size_t(k)];
            const float v = finiteOrZero(std::bit_cast<float>(raw));
            index += 4;
            switch (field) {
            case 4:
                m.vehicleSpeedMPS = v;
                break;
            case 5:
                m.acceleratorPedalPosition = v;
                break;
            case 6:
                m.steeringWheelAngle = v;
                break;
            default:
                break;
            }
        } else if (wireType == 2) {
            const auto length = readVarint(payload, index);
            if (!length || int64_t(length->value) < 0 || length->value > n - length->next)
                break;
            index = length->next + size_t(length->value);
        } else {
            break;
        }
    }
    return m;
}

std::optional<TelemetryLoader::Varint> TelemetryLoader::readVarint(Bytes bytes, size_t index)
{
    uint64_t value = 0;
    for (unsigned k = 0; k < 10 && index < bytes.size(); ++k, ++index) {
        const uint8_t b = bytes[index];
        value |= uint64_t(b & 0x7F) << ((7 * k) % 64);
        if (b < 0x80)
            return Varint{value, index + 1};
    }
    return std::nullopt;
}

uint64_t TelemetryLoader::readFixed64(Bytes bytes, size_t index)
{
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k)
        value = value << 8 | bytes[index + size_t(k)];
    return value;
}

double TelemetryLoader::frameRate(bool hasVideo, double nominalFrameRate)
{
    if (!hasVideo || !std::isfinite(nominalFrameRate) || nominalFrameRate <= 0)
        return kFallbackFrameRate;
    return nominalFrameRate;
}

int64_t TelemetryLoader::baseFrame(const std::vector<SeiPayload> &payloads)
{
    if (payloads.size() < 2)
        return 0;
    const int64_t first = payloads[0].frameIndex;
    const int64_t second = payloads[1].frameIndex;
    return first >= 1 && second - first == first ? first : 0;
}

std::optional<TelemetryLoader::DecodedFrame> TelemetryLoader::decodeFrame(const SeiPayload &payload,
                                                                          int64_t baseFrame,
                                                                          double startSeconds,
                                                                          double frameRate)
{
    const auto decoded = decodeSeiMetadata(payload.payload);
    if (!decoded)
        return std::nullopt;
    const int64_t steps = std::max<int64_t>(0, payload.frameIndex - baseFrame);
    return DecodedFrame{*decoded, startSeconds + double(steps) / frameRate};
}

TelemetrySample TelemetryLoader::makeSample(const DecodedFrame &frame, const DecodedFrame *previous)
{
    TelemetrySample s = sampleWithoutId(frame, previous);
    s.id = QUuid::createUuid();
    return s;
}

TelemetrySample TelemetryLoader::sampleWithoutId(const DecodedFrame &frame, const DecodedFrame *previous)
{
    const DecodedSeiMetadata d = carReportable(frame.decoded);
    double speed = 0;
    if (d.vehicleSpeedMPS > 0) {
        speed = double(finiteOrZero(d.vehicleSpeedMPS)) * 3.6;
    } else if (previous && isUsablePosition(d.latitude, d.longitude)) {
        // No speed sent: estimate it from the GPS step since the previous sample of this file.
        const DecodedSeiMetadata p = carReportable(previous->decoded);
        const double dt = frame.seconds - previous->seconds;
        if (isUsablePosition(p.latitude, p.longitude) && dt > 0)
            speed =
                withinCarRange(haversineMeters(p.latitude, p.longitude, d.latitude, d.longitude) / dt * 3.6,
                               0, kMaxSpeedMetresPerSecond * 3.6);
    }
    return TelemetrySample{
        .id = QUuid(),
        .time = MediaTime::fromSeconds(frame.seconds, 600),
        .speedKMH = speed,
        .latitude = finiteOrZero(d.latitude),
        .longitude = finiteOrZero(d.longitude),
        .steeringAngle = finiteOrZero(d.steeringWheelAngle),
        .acceleratorPosition = finiteOrZero(d.acceleratorPedalPosition),
        .brakeApplied = d.brakeApplied,
        .blinkerLeft = d.blinkerOnLeft,
        .blinkerRight = d.blinkerOnRight,
        .heading = finiteOrZero(d.headingDeg),
        .gearState = TelemetrySample::gearStateFromRaw(d.gearState),
        .autopilotState = TelemetrySample::autopilotStateFromRaw(d.autopilotState),
        .accelX = float(floatRangeOrZero(finiteOrZero(d.linearAccelX))),
        .accelY = float(floatRangeOrZero(finiteOrZero(d.linearAccelY))),
        .accelZ = float(floatRangeOrZero(finiteOrZero(d.linearAccelZ))),
    };
}

double TelemetryLoader::haversineMeters(double latitude1, double longitude1, double latitude2,
                                        double longitude2)
{
    constexpr double toRadians = M_PI / 180.0;
    const double phi1 = latitude1 * toRadians;
    const double phi2 = latitude2 * toRadians;
    const double dPhi = (latitude2 - latitude1) * toRadians;
    const double dLambda = (longitude2 - longitude1) * toRadians;
    const double sinPhi = std::sin(dPhi / 2);
    const double sinLambda = std::sin(dLambda / 2);
    // Rounding can push a just past 1 for antipodal points; the square roots need it in [0, 1].
    const double a =
        std::clamp(sinPhi * sinPhi + std::cos(phi1) * std::cos(phi2) * sinLambda * sinLambda, 0.0, 1.0);
    return 12'742'000.0 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

void TelemetryLoader::smoothSpeeds(std::vector<TelemetrySample> &samples)
{
    const size_t count = samples.size();
    if (count <= kSmoothingThreshold)
        return;
    // Every mean is taken over the speeds before smoothing.
    std::vector<double> speeds(count);
    for (size_t i = 0; i < count; ++i)
        speeds[i] = samples[i].speedKMH;
    for (size_t i = 0; i < count; ++i) {
        const size_t first = i >= kSmoothingHalfWindow ? i - kSmoothingHalfWindow : 0;
        const size_t last = std::min(count - 1, i + kSmoothingHalfWindow);
        const double count = double(last - first + 1);
        double sum = 0;
        for (size_t k = first; k <= last; ++k)
            sum += speeds[k];
        double mean = sum / count;
        if (!std::isfinite(mean)) {
            // Finite speeds near the top of the double range overflow a plain sum.
            mean = 0;
            for (size_t k = first; k <= last; ++k)
                mean += speeds[k] / count;
        }
        samples[i].speedKMH = std::isfinite(mean) ? mean : 0.0;
        samples[i].id = QUuid::createUuid();
    }
}

double TelemetryLoader::fileStartSeconds(size_t fileIndex, const QString &minuteKey, double runningOffset,
                                         double firstFileExcess, const MinuteDurations &minuteDurations)
{
    const auto entry = minuteDurations.find(minuteKey);
    if (entry == minuteDurations.end())
        return runningOffset;
    // The composition gives every earlier minute its duration, so a minute without a front
    // file leaves a gap here instead of pulling every later file forward.
    double start = 0;
    for (auto it = minuteDurations.begin(); it != entry; ++it)
        start += usableSeconds(it->second);
    return fileIndex == 0 ? start - firstFileExcess : start;
}

double TelemetryLoader::fileAdvanceSeconds(double durationSeconds, size_t payloadCount, double frameRate)
{
    if (std::isfinite(durationSeconds) && durationSeconds > 0)
        return durationSeconds;
    return double(payloadCount) / frameRate;
}
