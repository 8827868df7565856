#include "platform/media/Mp4SampleTable.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A header larger than this belongs to no camera file; such files take the packet path.
constexpr int64_t kMaxMovieHeader = 32 * 1024 * 1024;

struct Box {
    uint32_t type = 0;
    int64_t payload = 0; // offset of the payload
    int64_t end = 0;     // offset just past the box
};

constexpr uint32_t fourcc(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t *p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

// Parses the box header at `at` within [at, limit) from 16 bytes of header; none when damaged.
// A box that claims to run past `limit` is damaged, unless `clamp` is set: then it is cut at
// `limit`, which is how libavformat reads a child longer than its parent.
std::optional<Box> parseHeader(const uint8_t *h, int64_t available, int64_t at, int64_t limit,
                               bool clamp = false)
{
    if (available < 8)
        return std::nullopt;
    uint64_t size = be32(h);
    Box box;
    box.type = be32(h + 4);
    int64_t header = 8;
    if (size == 1) {
        if (available < 16)
            return std::nullopt;
        size = be64(h + 8);
        header = 16;
    } else if (size == 0) {
        size = uint64_t(limit - at);
    }
    if (clamp && size > uint64_t(limit - at))
        size = uint64_t(limit - at);
    if (size < uint64_t(header) || size > uint64_t(limit - at))
        return std::nullopt;
    box.payload = at + header;
    box.end = at + int64_t(size);
    return box;
}

// Children of a box held in memory. With `clamp`, a child longer than its parent is cut at the
// parent's end (as the demuxer reads it) rather than ending the walk.
template <typename F>
bool forEachChild(const QByteArray &data, int64_t from, int64_t to, F &&visit, bool clamp = false)
{
    int64_t at = from;
    while (at + 8 <= to) {
        const auto *h = reinterpret_cast<const uint8_t *>(data.constData()) + at;
        const std::optional<Box> box = parseHeader(h, to - at, at, to, clamp);
        if (!box)
            return false;
        if (!visit(*box))
            return true;
        at = box->end;
    }
    return true;
}

std::optional<Box> child(const QByteArray &data, const Box &parent, uint32_t type)
{
    std::optional<Box> found;
    const bool ok = forEachChild(data, parent.payload, parent.end, [&](const Box &b) {
        if (b.type != type)
            return true;
        found = b;
        return false;
    });
    return ok ? found : std::nullopt;
}

std::optional<uint32_t> trackId(const QByteArray &data, const Box &tkhd)
{
    const int64_t size = tkhd.end - tkhd.payload;
    if (size < 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData()) + tkhd.payload;
    const int version = p[0];
    // version/flags, then creation and modification times (32 or 64 bits each), then the ID.
    const int64_t offset = version == 1 ? 20 : 12;
    if (size < offset + 4)
        return std::nullopt;
    return be32(p + offset);
}

// A camera file holds a handful of top-level boxes; a movie header behind more than this many
// is not looked for (the caller then takes the slower path that needs none).
constexpr int kMaxBoxesBeforeMovieHeader = 4096;

// Reads the movie header box of a file into memory; an empty array when there is none, it is
// too large, it lies behind too many other boxes, or the file cannot be read.
QByteArray readMovieHeader(int fd, int64_t fileSize)
{
    int64_t at = 0;
    for (int boxes = 0; at + 8 <= fileSize && boxes < kMaxBoxesBeforeMovieHeader; ++boxes) {
        uint8_t h[16];
        const ssize_t n = ::pread(fd, h, sizeof h, at);
        if (n < 8)
            return {};
        const std::optional<Box> box = parseHeader(h, n, at, fileSize);
        if (!box)
            return {};
        if (box->type == fourcc("moov")) {
            if (box->end - at > kMaxMovieHeader)
                return {};
            QByteArray bytes(int(box->end - at), Qt::Uninitialized);
            int64_t done = 0;
            while (done < bytes.size()) {
                const ssize_t got = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), at + done);
                if (got <= 0)
                    return {};
                done += got;
            }
            return bytes;
        }
        at = box->end;
    }
    return {};
}

} // namespace

bool Mp4SampleTable::presentsAtDecodeTimes(const QString &path, uint32_t wantedTrack)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {
    };
    QByteArray moov;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        moov = readMovieHeader(fd, int64_t(st.st_size));
    ::close(fd);
    if (moov.isEmpty())
        return false;

    const std::optional<Box> root =
        parseHeader(reinterpret_cast<const uint8_t *>(moov.constData()), moov.size(), 0, moov.size());
    if (!root)
        return false;
    bool fragmented = false;
    std::optional<bool> trackHasOffsets;
    const bool ok = forEachChild(moov, root->payload, root->end, [&](const Box &box) {
        if (box.type == fourcc("mvex")) {
            fragmented = true;
            return false;
        }
        if (box.type != fourcc("trak"))
            return true;
        const std::optional<Box> tkhd = child(moov, box, fourcc("tkhd"));
        if (!tkhd || trackId(moov, *tkhd) != wantedTrack)
            return true;
        const std::optional<Box> mdia = child(moov, box, fourcc("mdia"));
        const std::optional<Box> minf = mdia ? child(moov, *mdia, fourcc("minf")) : std::nullopt;
        const std::optional<Box> stbl = minf ? child(moov, *minf, fourcc("stbl")) : std::nullopt;
        if (stbl)
            trackHasOffsets = child(moov, *stbl, fourcc("ctts")).has_value();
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

const uint8_t *claimsBytes(const QByteArray &data, int64_t at)
{
    return reinterpret_cast<const uint8_t *>(data.constData()) + at;
}

// The children of a box of the claims walk: one longer than its parent is cut at the parent's end,
// as the demuxer reads it, so the tables inside are still checked.
template <typename F> void claimsChildren(const QByteArray &data, const Box &parent, F &&visit)
{
    forEachChild(data, parent.payload, parent.end, std::forward<F>(visit), true);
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
    void header(const QByteArray &data, const Box &root) { visit(data, root, 0); }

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

    void children(const QByteArray &data, const Box &parent, int depth)
    {
        if (depth >= kMaxDepth)
            return;
        claimsChildren(data, parent, [&](const Box &box) {
            visit(data, box, depth + 1);
            return ok();
        });
    }

    void visit(const QByteArray &data, const Box &box, int depth)
    {
        const uint8_t *p = claimsBytes(data, box.payload);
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
            if (box.end - box.payload >= 12 && be32(claimsBytes(data, box.payload + 8)) == fourcc("soun"))
                last().sound = true;
            break;
        case fourcc("elst"):
            editList(data, box);
            break;
        case fourcc("stts"):
            if (fixedFields(box, 8)) {
                table(box, 8, be32(p + 4), 8, "stts");
                last().unitDurations = be32(p + 4) == 1 && box.end - box.payload >= 16 && be32(p + 12) == 1;
            }
            break;
        case fourcc("ctts"):
            if (fixedFields(box, 8))
                table(box, 8, be32(p + 4), 8, "ctts");
            break;
        case fourcc("stss"):
        case fourcc("stps"):
            if (fixedFields(box, 8))
                table(box, 8, be32(p + 4), 4, "sync sample");
            break;
        case fourcc("stsc"):
            if (fixedFields(box, 8)) {
                table(box, 8, be32(p + 4), 12, "stsc");
                last().sampleToChunk = data.mid(box.payload, box.end - box.payload);
            }
            break;
        case fourcc("stco"):
        case fourcc("co64"):
            if (fixedFields(box, 8)) {
                last().chunkCount = be32(p + 4);
                table(box, 8, be32(p + 4), box.type == fourcc("co64") ? 8 : 4, "chunk offset");
            }
            break;
        case fourcc("stsz"):
            if (fixedFields(box, 12)) {
                TrackTables &t = last();
                t.sizes = true;
                t.sampleSize = be32(p + 4);
                t.sampleCount = std::max<uint64_t>(t.sampleCount, be32(p + 8));
                if (t.sampleSize == 0)
                    table(box, 12, be32(p + 8), 4, "stsz");
            }
            break;
        case fourcc("stz2"):
            if (fixedFields(box, 12)) {
                TrackTables &t = last();
                t.sizes = true;
                t.sampleCount = std::max<uint64_t>(t.sampleCount, be32(p + 8));
                // Entries of 4, 8 or 16 bits: counted in half bytes.
                const uint64_t halves = claimsProduct(be32(p + 8), std::max<uint64_t>(1, p[7] / 4));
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
                const uint32_t lengths = be32(p + 8);
                const uint64_t entry =
                    (p[0] == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
                table(box, 16, be32(p + 12), entry, "tfra");
            }
            break;
        default:
            break;
        }
    }

    // Whether a full box holds the fields before its table; a box too small for them is refused,
    // since the demuxer then reads its count from whatever follows.
    bool fixedFields(const Box &box, int64_t bytes)
    {
        if (box.end - box.payload >= bytes)
            return true;
        problem(QStringLiteral("a table box is too small for its own header"));
        return false;
    }

    void table(const Box &box, int64_t fixed, uint64_t count, uint64_t entryBytes, const char *name)
    {
        const uint64_t room = uint64_t(box.end - box.payload - fixed);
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
            const uint8_t *p = claimsBytes(t.sampleToChunk, 0);
            const uint64_t listed =
                std::min<uint64_t>(be32(p + 4), uint64_t(t.sampleToChunk.size() - 8) / 12);
            samples = 0;
            entries = 0;
            for (uint64_t i = 0; i < listed; ++i) {
                const uint64_t first = be32(p + 8 + 12 * i);
                const uint64_t perChunk = be32(p + 8 + 12 * i + 4);
                const uint64_t end = i + 1 < listed ? be32(p + 8 + 12 * (i + 1)) : t.chunkCount + 1;
                const uint64_t chunks = end > first ? std::min(end - first, t.chunkCount) : 0;
                claimsAdd(samples, claimsProduct(chunks, perChunk));
                claimsAdd(entries, claimsProduct(chunks, (perChunk + 1023) / 1024));
            }
        }
        claimsAdd(m_claims.samples, samples);
        claimsAdd(m_claims.indexEntries, claimsProduct(entries, std::max<uint64_t>(1, t.mediaEdits)));
    }

    void editList(const QByteArray &data, const Box &box)
    {
        if (!fixedFields(box, 8))
            return;
        const uint8_t *p = claimsBytes(data, box.payload);
        const bool wide = p[0] == 1;
        const uint64_t entryBytes = wide ? 20 : 12;
        const uint64_t listed = be32(p + 4);
        table(box, 8, listed, entryBytes, "elst");
        if (!ok())
            return;
        uint64_t shown = 0;
        for (uint64_t i = 0; i < listed; ++i) {
            const uint8_t *entry = p + 8 + entryBytes * i;
            // A media time of -1 is an empty edit: time passes, no sample is indexed for it.
            const bool empty = wide ? be64(entry + 8) == UINT64_MAX : be32(entry + 4) == UINT32_MAX;
            if (!empty)
                ++shown;
        }
        TrackTables &t = last();
        t.mediaEdits = std::max(t.mediaEdits, shown);
    }

    void sampleToGroup(const QByteArray &data, const Box &box)
    {
        const int64_t fixed = box.end - box.payload >= 1 && claimsBytes(data, box.payload)[0] == 1 ? 16 : 12;
        if (fixedFields(box, fixed))
            table(box, fixed, be32(claimsBytes(data, box.payload + fixed - 4)), 8, "sbgp");
    }

    void auxiliarySizes(const QByteArray &data, const Box &box)
    {
        const int64_t typed = box.end - box.payload >= 4 && (claimsBytes(data, box.payload)[3] & 1) ? 8 : 0;
        if (!fixedFields(box, 9 + typed))
            return;
        const uint8_t *p = claimsBytes(data, box.payload + 4 + typed);
        if (p[0] == 0)
            table(box, 9 + typed, be32(p + 1), 1, "saiz");
    }

    void auxiliaryOffsets(const QByteArray &data, const Box &box)
    {
        const int64_t typed = box.end - box.payload >= 4 && (claimsBytes(data, box.payload)[3] & 1) ? 8 : 0;
        if (!fixedFields(box, 8 + typed))
            return;
        const uint8_t *p = claimsBytes(data, box.payload);
        table(box, 8 + typed, be32(p + 4 + typed), p[0] == 1 ? 8 : 4, "saio");
    }

    void fragmentRun(const Box &box, const uint8_t *p)
    {
        if (!fixedFields(box, 8))
            return;
        const uint32_t flags = be32(p) & 0xFFFFFF;
        const uint64_t listed = be32(p + 4);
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
    // reads in proportion to its size, not one read per box.
    constexpr uint64_t kWindow = 64 * 1024;
    std::vector<uint8_t> window(kWindow);
    uint64_t windowAt = 0;
    uint64_t windowLength = 0;
    uint64_t at = 0;
    uint64_t meaningfulEnd = 0; // the end of the last box that is not padding
    bool walkedToTheEnd = false;
    while (at + 8 <= size && claims.problem.isEmpty()) {
        const uint64_t want = std::min<uint64_t>(16, size - at);
        if (at < windowAt || at + want > windowAt + windowLength) {
            windowAt = at;
            windowLength = std::min(kWindow, size - at);
            if (!source.readAt(windowAt, {window.data(), size_t(windowLength)}))
                break;
        }
        const uint8_t *h = window.data() + (at - windowAt);
        uint64_t boxSize = be32(h);
        uint64_t header = 8;
        if (boxSize == 1) {
            if (want < 16)
                break;
            boxSize = be64(h + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        if (boxSize < header)
            break;
        const uint32_t type = be32(h + 4);
        // A box that runs past the end of the file (a copy cut short) is read as far as it goes.
        const uint64_t available = std::min(boxSize, size - at);
        if (ClaimsWalk::readsAsHeader(type)) {
            // Any header or table the demuxer reads makes the file one of its own (a random-access
            // index alone does not: it describes nothing).
            claims.isoMedia = claims.isoMedia || type != fourcc("mfra");
            if (available > kMaxHeaderBytes) {
                claims.problem = QStringLiteral("a movie header is too large to check");
                break;
            }
            const QByteArray data = claimsRegion(source, at, available);
            if (data.isEmpty())
                break;
            walk.header(data, Box{type, int64_t(header), int64_t(available)});
        }
        if (boxSize > size - at)
            break;
        if (type != fourcc("free") && type != fourcc("skip") && type != fourcc("wide"))
            meaningfulEnd = at + boxSize;
        at += boxSize;
        walkedToTheEnd = at == size;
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
