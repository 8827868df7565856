#include "platform/media/Mp4SampleTable.h"

#include "platform/PositionalFile.h"
#include "platform/media/Mp4BoxReader.h"

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <optional>

namespace
{

using mp4::fourcc;
using mp4::readBE32;
using mp4::readBE64;
using Overrun = Mp4BoxReader::Overrun;

// A header larger than this belongs to no camera file; such files take the packet path.
constexpr uint64_t kMaxMovieHeader = 32 * 1024 * 1024;

const uint8_t *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const uint8_t *>(data.constData());
}

// Headers read into memory, with the boxes in them walked by their offsets in `data`.
struct HeaderBytes {
    explicit HeaderBytes(const QByteArray &bytes)
        : data(bytes), source({bytesOf(bytes), size_t(bytes.size())})
    {
    }
    const uint8_t *at(uint64_t offset) const { return bytesOf(data) + offset; }

    const QByteArray &data;
    mutable MemoryByteSource source; // reads change nothing the walk sees
};

std::optional<uint32_t> trackId(const HeaderBytes &data, const Mp4Box &tkhd)
{
    const uint64_t size = tkhd.contentSize();
    if (size < 4)
        return std::nullopt;
    const uint8_t *p = data.at(tkhd.contentBegin());
    const int version = p[0];
    // version/flags, then creation and modification times (32 or 64 bits each), then the ID.
    const uint64_t offset = version == 1 ? 20 : 12;
    if (size < offset + 4)
        return std::nullopt;
    return readBE32(p + offset);
}

// A camera file holds a handful of top-level boxes; a movie header behind more than this many
// is not looked for (the caller then takes the slower path that needs none).
constexpr int kMaxBoxesBeforeMovieHeader = 4096;

// Reads the movie header box of a file into memory; an empty array when there is none, it is
// too large, it lies behind too many other boxes, or the file cannot be read.
QByteArray readMovieHeader(ByteSource &file)
{
    Mp4BoxReader boxes(file);
    for (int count = 0; count < kMaxBoxesBeforeMovieHeader; ++count) {
        const std::optional<Mp4Box> box = boxes.next();
        if (!box)
            return {};
        if (box->type == fourcc("moov")) {
            if (box->size > kMaxMovieHeader)
                return {};
            QByteArray bytes(qsizetype(box->size), Qt::Uninitialized);
            if (!file.readAt(box->offset, {reinterpret_cast<uint8_t *>(bytes.data()), size_t(bytes.size())}))
                return {};
            return bytes;
        }
    }
    return {};
}

} // namespace

bool Mp4SampleTable::presentsAtDecodeTimes(const QString &path, uint32_t wantedTrack)
{
    PositionalFile file;
    if (!file.open(path))
        return false;
    const QByteArray moov = readMovieHeader(file);
    file.close();
    if (moov.isEmpty())
        return false;

    HeaderBytes data(moov);
    const std::optional<Mp4Box> root = Mp4BoxReader(data.source).next();
    if (!root)
        return false;
    const auto child = [&](const std::optional<Mp4Box> &parent, uint32_t type) -> std::optional<Mp4Box> {
        return parent ? Mp4BoxReader::child(data.source, *parent, type) : std::nullopt;
    };
    bool fragmented = false;
    std::optional<bool> trackHasOffsets;
    const bool ok = Mp4BoxReader::forEachChild(data.source, *root, Overrun::stop, [&](const Mp4Box &box) {
        if (box.type == fourcc("mvex")) {
            fragmented = true;
            return false;
        }
        if (box.type != fourcc("trak"))
            return true;
        const std::optional<Mp4Box> tkhd = child(box, fourcc("tkhd"));
        if (!tkhd || trackId(data, *tkhd) != wantedTrack)
            return true;
        const std::optional<Mp4Box> stbl =
            child(child(child(box, fourcc("mdia")), fourcc("minf")), fourcc("stbl"));
        if (stbl)
            trackHasOffsets = child(stbl, fourcc("ctts")).has_value();
        return true;
    });
    return ok && !fragmented && trackHasOffsets == false;
}

namespace
{

void claimsAdd(uint64_t &total, uint64_t more)
{
    total = more > UINT64_MAX - total ? UINT64_MAX : total + more;
}

uint64_t claimsProduct(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// What one track's sample tables claim (a struct of its own: compilers differ on a nested one
// with member initialisers that its enclosing class uses before it is complete).
struct TrackTables {
    bool sound = false;
    bool sizes = false;         // a sample-size table was found
    uint32_t sampleSize = 0;    // the constant size, 0 when sizes are listed
    uint64_t sampleCount = 0;   // of the sample-size table
    uint64_t chunkCount = 0;    // of the chunk-offset table
    bool unitDurations = false; // one time-to-sample entry, of duration 1
    uint64_t mediaEdits = 0;    // edit-list entries that show media (not empty edits)
    QByteArray sampleToChunk;   // the payload of the sample-to-chunk table; empty without one
};

// Reads the table boxes of the headers in memory and records what they claim. A table is a
// count followed by that many entries; a demuxer allocates by the count and reads until the
// entries or the file run out, so a table that claims more entries than its box holds is refused.
//
// libavformat reads a box by its type wherever it meets it, whatever its parent (a fragment
// inside the movie header, a track run inside a track), and gives a sample table to the track
// begun last. The walk does the same: every box below a header is looked at by its type, and
// every table counts for the last track begun.
class ClaimsWalk
{
  public:
    explicit ClaimsWalk(Mp4SampleTable::Claims &claims) : m_claims(claims) {}

    // Whether the demuxer reads a top-level box of this type as header or table (everything
    // but the media data and padding); only those are read into memory.
    static bool readsAsHeader(uint32_t type)
    {
        switch (type) {
        case fourcc("moov"):
        case fourcc("moof"):
        case fourcc("mfra"):
        case fourcc("trak"):
        case fourcc("traf"):
        case fourcc("mvex"):
        case fourcc("udta"):
        case fourcc("dinf"):
        case fourcc("edts"):
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"):
        case fourcc("cmov"):
        case fourcc("hdlr"):
        case fourcc("elst"):
        case fourcc("stts"):
        case fourcc("ctts"):
        case fourcc("stss"):
        case fourcc("stps"):
        case fourcc("stsc"):
        case fourcc("stco"):
        case fourcc("co64"):
        case fourcc("stsz"):
        case fourcc("stz2"):
        case fourcc("sbgp"):
        case fourcc("trun"):
        case fourcc("saiz"):
        case fourcc("saio"):
        case fourcc("tfra"):
            return true;
        default:
            return false;
        }
    }

    // One top-level header or table box.
    void header(const HeaderBytes &data, const Mp4Box &root) { visit(data, root, 0); }

    // Counts the last track; call once after the last header.
    void finish()
    {
        if (m_track)
            count(*m_track);
        m_track.reset();
    }

  private:
    // The demuxer stops descending at about this depth; deeper boxes are not read.
    static constexpr int kMaxDepth = 16;

    void problem(const QString &text)
    {
        if (m_claims.problem.isEmpty())
            m_claims.problem = text;
    }

    bool ok() const { return m_claims.problem.isEmpty(); }

    // Tables met before any track belong to none (the demuxer skips them) but are still checked.
    TrackTables &last() { return m_track ? *m_track : m_loose; }

    void children(const HeaderBytes &data, const Mp4Box &parent, int depth)
    {
        if (depth >= kMaxDepth)
            return;
        // A child longer than its parent is cut at the parent's end, as the demuxer reads it, so
        // the tables inside are still checked.
        Mp4BoxReader::forEachChild(data.source, parent, Overrun::cut, [&](const Mp4Box &box) {
            visit(data, box, depth + 1);
            return ok();
        });
    }

    void visit(const HeaderBytes &data, const Mp4Box &box, int depth)
    {
        const uint8_t *p = data.at(box.contentBegin());
        switch (box.type) {
        case fourcc("cmov"):
            problem(QStringLiteral("the movie header is compressed"));
            break;
        case fourcc("trak"):
            // The track before is complete: no table can reach it any more.
            if (m_track)
                count(*m_track);
            m_track.emplace();
            children(data, box, depth);
            break;
        case fourcc("moov"):
        case fourcc("moof"):
        case fourcc("traf"):
        case fourcc("mvex"):
        case fourcc("mfra"):
        case fourcc("udta"):
        case fourcc("dinf"):
        case fourcc("edts"):
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"):
            children(data, box, depth);
            break;
        case fourcc("hdlr"):
            // The media handler says "soun"; a QuickTime data handler (in minf) names no media.
            if (box.contentSize() >= 12 && readBE32(data.at(box.contentBegin() + 8)) == fourcc("soun"))
                last().sound = true;
            break;
        case fourcc("elst"):
            editList(data, box);
            break;
        case fourcc("stts"):
            if (fixedFields(box, 8)) {
                table(box, 8, readBE32(p + 4), 8, "stts");
                last().unitDurations =
                    readBE32(p + 4) == 1 && box.contentSize() >= 16 && readBE32(p + 12) == 1;
            }
            break;
        case fourcc("ctts"):
            if (fixedFields(box, 8))
                table(box, 8, readBE32(p + 4), 8, "ctts");
            break;
        case fourcc("stss"):
        case fourcc("stps"):
            if (fixedFields(box, 8))
                table(box, 8, readBE32(p + 4), 4, "sync sample");
            break;
        case fourcc("stsc"):
            if (fixedFields(box, 8)) {
                table(box, 8, readBE32(p + 4), 12, "stsc");
                last().sampleToChunk =
                    data.data.mid(qsizetype(box.contentBegin()), qsizetype(box.contentSize()));
            }
            break;
        case fourcc("stco"):
        case fourcc("co64"):
            if (fixedFields(box, 8)) {
                last().chunkCount = readBE32(p + 4);
                table(box, 8, readBE32(p + 4), box.type == fourcc("co64") ? 8 : 4, "chunk offset");
            }
            break;
        case fourcc("stsz"):
            if (fixedFields(box, 12)) {
                TrackTables &t = last();
                t.sizes = true;
                t.sampleSize = readBE32(p + 4);
                t.sampleCount = std::max<uint64_t>(t.sampleCount, readBE32(p + 8));
                if (t.sampleSize == 0)
                    table(box, 12, readBE32(p + 8), 4, "stsz");
            }
            break;
        case fourcc("stz2"):
            if (fixedFields(box, 12)) {
                TrackTables &t = last();
                t.sizes = true;
                t.sampleCount = std::max<uint64_t>(t.sampleCount, readBE32(p + 8));
                // Entries of 4, 8 or 16 bits: counted in half bytes.
                const uint64_t halves = claimsProduct(readBE32(p + 8), std::max<uint64_t>(1, p[7] / 4));
                table(box, 12, (halves + 1) / 2, 1, "stz2");
            }
            break;
        case fourcc("sbgp"):
            sampleToGroup(data, box);
            break;
        case fourcc("trun"):
            fragmentRun(box, p);
            break;
        case fourcc("saiz"):
            auxiliarySizes(data, box);
            break;
        case fourcc("saio"):
            auxiliaryOffsets(data, box);
            break;
        case fourcc("tfra"):
            if (fixedFields(box, 16)) {
                const uint32_t lengths = readBE32(p + 8);
                const uint64_t entry =
                    (p[0] == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
                table(box, 16, readBE32(p + 12), entry, "tfra");
            }
            break;
        default:
            break;
        }
    }

    // Whether a full box holds the fields before its table; a box too small for them is refused,
    // since the demuxer then reads its count from whatever follows.
    bool fixedFields(const Mp4Box &box, int64_t bytes)
    {
        if (box.contentSize() >= uint64_t(bytes))
            return true;
        problem(QStringLiteral("a table box is too small for its own header"));
        return false;
    }

    void table(const Mp4Box &box, int64_t fixed, uint64_t count, uint64_t entryBytes, const char *name)
    {
        const uint64_t room = box.contentSize() - uint64_t(fixed);
        if (claimsProduct(count, entryBytes) > room)
            problem(QStringLiteral("the %1 table claims %2 entries that its box cannot hold")
                        .arg(QLatin1String(name))
                        .arg(count));
    }

    // A track's samples, and the index entries the demuxer makes of them: each edit that shows
    // media indexes the samples it spans again, so an edit list that repeats the media N times
    // costs N times its samples.
    void count(const TrackTables &t)
    {
        if (!ok())
            return; // refused anyway; the tables may not fit their boxes
        uint64_t samples = t.sampleCount;
        uint64_t entries = t.sampleCount;
        if (t.sizes && t.sampleSize != 0 && t.sound && t.unitDurations && !t.sampleToChunk.isEmpty()) {
            // Uncompressed sound: the demuxer indexes chunks in pieces of up to 1024 samples
            // rather than single samples.
            const uint8_t *p = bytesOf(t.sampleToChunk);
            const uint64_t listed =
                std::min<uint64_t>(readBE32(p + 4), uint64_t(t.sampleToChunk.size() - 8) / 12);
            samples = 0;
            entries = 0;
            for (uint64_t i = 0; i < listed; ++i) {
                const uint64_t first = readBE32(p + 8 + 12 * i);
                const uint64_t perChunk = readBE32(p + 8 + 12 * i + 4);
                const uint64_t end = i + 1 < listed ? readBE32(p + 8 + 12 * (i + 1)) : t.chunkCount + 1;
                const uint64_t chunks = end > first ? std::min(end - first, t.chunkCount) : 0;
                claimsAdd(samples, claimsProduct(chunks, perChunk));
                claimsAdd(entries, claimsProduct(chunks, (perChunk + 1023) / 1024));
            }
        }
        claimsAdd(m_claims.samples, samples);
        claimsAdd(m_claims.indexEntries, claimsProduct(entries, std::max<uint64_t>(1, t.mediaEdits)));
    }

    void editList(const HeaderBytes &data, const Mp4Box &box)
    {
        if (!fixedFields(box, 8))
            return;
        const uint8_t *p = data.at(box.contentBegin());
        const bool wide = p[0] == 1;
        const uint64_t entryBytes = wide ? 20 : 12;
        const uint64_t listed = readBE32(p + 4);
        table(box, 8, listed, entryBytes, "elst");
        if (!ok())
            return;
        uint64_t shown = 0;
        for (uint64_t i = 0; i < listed; ++i) {
            const uint8_t *entry = p + 8 + entryBytes * i;
            // A media time of -1 is an empty edit: time passes, no sample is indexed for it.
            const bool empty = wide ? readBE64(entry + 8) == UINT64_MAX : readBE32(entry + 4) == UINT32_MAX;
            if (!empty)
                ++shown;
        }
        TrackTables &t = last();
        t.mediaEdits = std::max(t.mediaEdits, shown);
    }

    void sampleToGroup(const HeaderBytes &data, const Mp4Box &box)
    {
        const int64_t fixed = box.contentSize() >= 1 && data.at(box.contentBegin())[0] == 1 ? 16 : 12;
        if (fixedFields(box, fixed))
            table(box, fixed, readBE32(data.at(box.contentBegin() + fixed - 4)), 8, "sbgp");
    }

    void auxiliarySizes(const HeaderBytes &data, const Mp4Box &box)
    {
        const int64_t typed = box.contentSize() >= 4 && (data.at(box.contentBegin())[3] & 1) ? 8 : 0;
        if (!fixedFields(box, 9 + typed))
            return;
        const uint8_t *p = data.at(box.contentBegin() + 4 + typed);
        if (p[0] == 0)
            table(box, 9 + typed, readBE32(p + 1), 1, "saiz");
    }

    void auxiliaryOffsets(const HeaderBytes &data, const Mp4Box &box)
    {
        const int64_t typed = box.contentSize() >= 4 && (data.at(box.contentBegin())[3] & 1) ? 8 : 0;
        if (!fixedFields(box, 8 + typed))
            return;
        const uint8_t *p = data.at(box.contentBegin());
        table(box, 8 + typed, readBE32(p + 4 + typed), p[0] == 1 ? 8 : 4, "saio");
    }

    void fragmentRun(const Mp4Box &box, const uint8_t *p)
    {
        if (!fixedFields(box, 8))
            return;
        const uint32_t flags = readBE32(p) & 0xFFFFFF;
        const uint64_t listed = readBE32(p + 4);
        const int64_t fixed = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
        if (!fixedFields(box, fixed))
            return;
        // Duration, size, flags and composition offset, each present for every sample or none.
        const uint64_t perSample = 4 * uint64_t(std::popcount(flags & 0xF00));
        table(box, fixed, listed, perSample, "trun");
        claimsAdd(m_claims.samples, listed);
        claimsAdd(m_claims.indexEntries, listed);
    }

    Mp4SampleTable::Claims &m_claims;
    std::optional<TrackTables> m_track; // the track begun last
    TrackTables m_loose;                // tables met before any track: checked, counted for none
};

// Reads bytes [at, at + length) whole; empty when a read fails.
QByteArray claimsRegion(ByteSource &source, uint64_t at, uint64_t length)
{
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    if (!source.readAt(at, {reinterpret_cast<uint8_t *>(bytes.data()), size_t(length)}))
        return {};
    return bytes;
}

} // namespace

Mp4SampleTable::Claims Mp4SampleTable::readClaims(ByteSource &source)
{
    Claims claims;
    ClaimsWalk walk(claims);
    const uint64_t size = source.size();
    // Box headers are read through a window of the file, so a file of many small boxes costs
    // reads in proportion to its size, not one read per box. A box that runs past the end of the
    // file (a copy cut short) is read as far as it goes.
    constexpr size_t kWindow = 64 * 1024;
    Mp4BoxReader boxes(source, Overrun::cut, kWindow);
    uint64_t meaningfulEnd = 0; // the end of the last box that is not padding
    bool walkedToTheEnd = false;
    while (claims.problem.isEmpty()) {
        const std::optional<Mp4Box> box = boxes.next();
        if (!box)
            break;
        if (ClaimsWalk::readsAsHeader(box->type)) {
            // Any header or table the demuxer reads makes the file one of its own (a random-access
            // index alone does not: it describes nothing).
            claims.isoMedia = claims.isoMedia || box->type != fourcc("mfra");
            if (box->size > kMaxHeaderBytes) {
                claims.problem = QStringLiteral("a movie header is too large to check");
                break;
            }
            const QByteArray bytes = claimsRegion(source, box->offset, box->size);
            if (bytes.isEmpty())
                break;
            const HeaderBytes data(bytes);
            walk.header(data, Mp4Box{box->type, 0, box->headerLength, box->size, box->cut});
        }
        if (box->cut)
            break;
        if (box->type != fourcc("free") && box->type != fourcc("skip") && box->type != fourcc("wide"))
            meaningfulEnd = box->end();
        walkedToTheEnd = box->end() == size;
    }
    claims.trailingPaddingAt = walkedToTheEnd && claims.problem.isEmpty() ? meaningfulEnd : size;
    walk.finish();
    return claims;
}

uint64_t Mp4SampleTable::maxIndexEntries(uint64_t fileSize)
{
    return std::min(kMaxIndexEntries, kPlausibleIndexEntries + fileSize / kBytesPerExtraIndexEntry);
}

std::optional<QString> Mp4SampleTable::refusal(const Claims &claims, uint64_t fileSize)
{
    if (!claims.problem.isEmpty())
        return claims.problem;
    if (!claims.isoMedia)
        return std::nullopt;
    if (claims.samples > fileSize)
        return QStringLiteral("the headers claim %1 samples in a file of %2 bytes")
            .arg(claims.samples)
            .arg(fileSize);
    if (claims.indexEntries > maxIndexEntries(fileSize))
        return QStringLiteral("the headers claim %1 samples, more than can be indexed")
            .arg(claims.indexEntries);
    return std::nullopt;
}
