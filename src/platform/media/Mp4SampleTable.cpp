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
std::optional<Box> parseHeader(const uint8_t *h, int64_t available, int64_t at, int64_t limit)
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
    if (size < uint64_t(header) || size > uint64_t(limit - at))
        return std::nullopt;
    box.payload = at + header;
    box.end = at + int64_t(size);
    return box;
}

// Children of a box held in memory.
template <typename F> bool forEachChild(const QByteArray &data, int64_t from, int64_t to, F &&visit)
{
    int64_t at = from;
    while (at + 8 <= to) {
        const auto *h = reinterpret_cast<const uint8_t *>(data.constData()) + at;
        const std::optional<Box> box = parseHeader(h, to - at, at, to);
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

// Reads the movie header box of a file into memory; an empty array when there is none, it is
// too large, or the file cannot be read.
QByteArray readMovieHeader(int fd, int64_t fileSize)
{
    int64_t at = 0;
    while (at + 8 <= fileSize) {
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

// Reads one table box of the headers in memory and records what it claims. A table is a count
// followed by that many entries; a demuxer allocates by the count and reads until the entries
// or the file run out, so a table that claims more entries than its box holds is refused.
class ClaimsWalk
{
  public:
    explicit ClaimsWalk(Mp4SampleTable::Claims &claims) : m_claims(claims) {}

    void movie(const QByteArray &data, const Box &moov)
    {
        forEachChild(data, moov.payload, moov.end, [&](const Box &box) {
            if (box.type == fourcc("cmov"))
                problem(QStringLiteral("the movie header is compressed"));
            else if (box.type == fourcc("trak"))
                track(data, box);
            return m_claims.problem.isEmpty();
        });
    }

    void fragment(const QByteArray &data, const Box &moof)
    {
        forEachChild(data, moof.payload, moof.end, [&](const Box &traf) {
            if (traf.type != fourcc("traf"))
                return true;
            forEachChild(data, traf.payload, traf.end, [&](const Box &box) {
                if (box.type == fourcc("trun"))
                    fragmentRun(data, box);
                else if (box.type == fourcc("sbgp"))
                    sampleToGroup(data, box);
                else if (box.type == fourcc("saiz"))
                    auxiliarySizes(data, box);
                else if (box.type == fourcc("saio"))
                    auxiliaryOffsets(data, box);
                return m_claims.problem.isEmpty();
            });
            return m_claims.problem.isEmpty();
        });
    }

    void randomAccess(const QByteArray &data, const Box &mfra)
    {
        forEachChild(data, mfra.payload, mfra.end, [&](const Box &box) {
            if (box.type == fourcc("tfra") && fixedFields(data, box, 16)) {
                const uint8_t *p = claimsBytes(data, box.payload);
                const uint32_t lengths = be32(p + 8);
                const uint64_t entry =
                    (p[0] == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
                table(box, 16, be32(p + 12), entry, "tfra");
            }
            return m_claims.problem.isEmpty();
        });
    }

  private:
    struct TrackTables {
        bool sound = false;
        bool sizes = false;         // a sample-size table was found
        uint32_t sampleSize = 0;    // the constant size, 0 when sizes are listed
        uint64_t sampleCount = 0;   // of the sample-size table
        uint64_t chunkCount = 0;    // of the chunk-offset table
        bool unitDurations = false; // one time-to-sample entry, of duration 1
        std::optional<Box> sampleToChunk;
    };

    void problem(const QString &text)
    {
        if (m_claims.problem.isEmpty())
            m_claims.problem = text;
    }

    // Whether a full box holds the fields before its table; a box too small for them is refused,
    // since the demuxer then reads its count from whatever follows.
    bool fixedFields(const QByteArray &, const Box &box, int64_t bytes)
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

    void track(const QByteArray &data, const Box &trak)
    {
        TrackTables t;
        forEachChild(data, trak.payload, trak.end, [&](const Box &box) {
            if (box.type == fourcc("edts"))
                editList(data, box);
            else if (box.type == fourcc("mdia"))
                media(data, box, t);
            return m_claims.problem.isEmpty();
        });
        if (!m_claims.problem.isEmpty())
            return;
        if (t.sizes && t.sampleSize != 0 && t.sound && t.unitDurations && t.sampleToChunk) {
            // Uncompressed sound: the demuxer indexes chunks in pieces of up to 1024 samples
            // rather than single samples.
            const Box &stsc = *t.sampleToChunk;
            const uint8_t *p = claimsBytes(data, stsc.payload);
            const uint64_t entries = be32(p + 4);
            uint64_t samples = 0;
            uint64_t pieces = 0;
            for (uint64_t i = 0; i < entries; ++i) {
                const uint64_t first = be32(p + 8 + 12 * i);
                const uint64_t perChunk = be32(p + 8 + 12 * i + 4);
                const uint64_t end = i + 1 < entries ? be32(p + 8 + 12 * (i + 1)) : t.chunkCount + 1;
                const uint64_t chunks = end > first ? std::min(end - first, t.chunkCount) : 0;
                claimsAdd(samples, claimsProduct(chunks, perChunk));
                claimsAdd(pieces, claimsProduct(chunks, (perChunk + 1023) / 1024));
            }
            claimsAdd(m_claims.samples, samples);
            claimsAdd(m_claims.indexEntries, pieces);
        } else {
            claimsAdd(m_claims.samples, t.sampleCount);
            claimsAdd(m_claims.indexEntries, t.sampleCount);
        }
    }

    void media(const QByteArray &data, const Box &mdia, TrackTables &t)
    {
        forEachChild(data, mdia.payload, mdia.end, [&](const Box &box) {
            if (box.type == fourcc("hdlr") && box.end - box.payload >= 12)
                t.sound = be32(claimsBytes(data, box.payload + 8)) == fourcc("soun");
            if (box.type != fourcc("minf"))
                return true;
            forEachChild(data, box.payload, box.end, [&](const Box &stbl) {
                if (stbl.type == fourcc("stbl"))
                    sampleTables(data, stbl, t);
                return m_claims.problem.isEmpty();
            });
            return m_claims.problem.isEmpty();
        });
    }

    void sampleTables(const QByteArray &data, const Box &stbl, TrackTables &t)
    {
        forEachChild(data, stbl.payload, stbl.end, [&](const Box &box) {
            const uint8_t *p = claimsBytes(data, box.payload);
            switch (box.type) {
            case fourcc("stts"):
                if (fixedFields(data, box, 8)) {
                    table(box, 8, be32(p + 4), 8, "stts");
                    t.unitDurations = be32(p + 4) == 1 && box.end - box.payload >= 16 && be32(p + 12) == 1;
                }
                break;
            case fourcc("ctts"):
                if (fixedFields(data, box, 8))
                    table(box, 8, be32(p + 4), 8, "ctts");
                break;
            case fourcc("stss"):
            case fourcc("stps"):
                if (fixedFields(data, box, 8))
                    table(box, 8, be32(p + 4), 4, "sync sample");
                break;
            case fourcc("stsc"):
                if (fixedFields(data, box, 8)) {
                    table(box, 8, be32(p + 4), 12, "stsc");
                    t.sampleToChunk = box;
                }
                break;
            case fourcc("stco"):
            case fourcc("co64"):
                if (fixedFields(data, box, 8)) {
                    t.chunkCount = be32(p + 4);
                    table(box, 8, t.chunkCount, box.type == fourcc("co64") ? 8 : 4, "chunk offset");
                }
                break;
            case fourcc("stsz"):
                if (fixedFields(data, box, 12)) {
                    t.sizes = true;
                    t.sampleSize = be32(p + 4);
                    t.sampleCount = be32(p + 8);
                    if (t.sampleSize == 0)
                        table(box, 12, t.sampleCount, 4, "stsz");
                }
                break;
            case fourcc("stz2"):
                if (fixedFields(data, box, 12)) {
                    t.sizes = true;
                    t.sampleCount = be32(p + 8);
                    // Entries of 4, 8 or 16 bits: counted in half bytes.
                    const uint64_t halves = claimsProduct(t.sampleCount, std::max<uint64_t>(1, p[7] / 4));
                    table(box, 12, (halves + 1) / 2, 1, "stz2");
                }
                break;
            case fourcc("sbgp"):
                sampleToGroup(data, box);
                break;
            default:
                break;
            }
            return m_claims.problem.isEmpty();
        });
    }

    void editList(const QByteArray &data, const Box &edts)
    {
        forEachChild(data, edts.payload, edts.end, [&](const Box &box) {
            if (box.type == fourcc("elst") && fixedFields(data, box, 8)) {
                const uint8_t *p = claimsBytes(data, box.payload);
                table(box, 8, be32(p + 4), p[0] == 1 ? 20 : 12, "elst");
            }
            return m_claims.problem.isEmpty();
        });
    }

    void sampleToGroup(const QByteArray &data, const Box &box)
    {
        const int64_t fixed = box.end - box.payload >= 1 && claimsBytes(data, box.payload)[0] == 1 ? 16 : 12;
        if (fixedFields(data, box, fixed))
            table(box, fixed, be32(claimsBytes(data, box.payload + fixed - 4)), 8, "sbgp");
    }

    void auxiliarySizes(const QByteArray &data, const Box &box)
    {
        const int64_t typed = box.end - box.payload >= 4 && (claimsBytes(data, box.payload)[3] & 1) ? 8 : 0;
        if (!fixedFields(data, box, 9 + typed))
            return;
        const uint8_t *p = claimsBytes(data, box.payload + 4 + typed);
        if (p[0] == 0)
            table(box, 9 + typed, be32(p + 1), 1, "saiz");
    }

    void auxiliaryOffsets(const QByteArray &data, const Box &box)
    {
        const int64_t typed = box.end - box.payload >= 4 && (claimsBytes(data, box.payload)[3] & 1) ? 8 : 0;
        if (!fixedFields(data, box, 8 + typed))
            return;
        const uint8_t *p = claimsBytes(data, box.payload);
        table(box, 8 + typed, be32(p + 4 + typed), p[0] == 1 ? 8 : 4, "saio");
    }

    void fragmentRun(const QByteArray &data, const Box &box)
    {
        if (!fixedFields(data, box, 8))
            return;
        const uint8_t *p = claimsBytes(data, box.payload);
        const uint32_t flags = be32(p) & 0xFFFFFF;
        const uint64_t count = be32(p + 4);
        const int64_t fixed = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
        if (!fixedFields(data, box, fixed))
            return;
        // Duration, size, flags and composition offset, each present for every sample or none.
        const uint64_t perSample = 4 * uint64_t(std::popcount(flags & 0xF00));
        table(box, fixed, count, perSample, "trun");
        claimsAdd(m_claims.samples, count);
        claimsAdd(m_claims.indexEntries, count);
    }

    Mp4SampleTable::Claims &m_claims;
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
    uint64_t at = 0;
    for (uint64_t boxes = 0; at + 8 <= size && claims.problem.isEmpty(); ++boxes) {
        if (boxes == kMaxTopLevelBoxes) {
            claims.problem = QStringLiteral("the file holds too many boxes");
            break;
        }
        uint8_t h[16];
        const size_t want = size_t(std::min<uint64_t>(sizeof h, size - at));
        if (!source.readAt(at, {h, want}))
            break;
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
        if (type == fourcc("moov") || type == fourcc("moof") || type == fourcc("mfra")) {
            claims.isoMedia = claims.isoMedia || type != fourcc("mfra");
            if (available > kMaxHeaderBytes) {
                claims.problem = QStringLiteral("a movie header is too large to check");
                break;
            }
            const QByteArray data = claimsRegion(source, at, available);
            if (data.isEmpty())
                break;
            const Box root{type, int64_t(header), int64_t(available)};
            if (type == fourcc("moov"))
                walk.movie(data, root);
            else if (type == fourcc("moof"))
                walk.fragment(data, root);
            else
                walk.randomAccess(data, root);
        }
        if (boxSize > size - at)
            break;
        at += boxSize;
    }
    return claims;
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
    if (claims.indexEntries > kMaxIndexEntries)
        return QStringLiteral("the headers claim %1 samples, more than can be indexed")
            .arg(claims.indexEntries);
    return std::nullopt;
}
