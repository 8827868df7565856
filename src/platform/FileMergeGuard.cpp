#include "platform/FileMergeGuard.h"

#include "platform/BoundedFile.h"
#include "platform/JsonMerge.h"
#include "platform/KeptCopy.h"
#include "platform/OrderedFileWriter.h"

#include <QCryptographicHash>
#include <QFile>

#include <mutex>
#include <sys/stat.h>

namespace
{

struct Stamp {
    bool exists = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    QByteArray hash;

    friend bool operator==(const Stamp &, const Stamp &) = default;
};

int64_t modifiedNs(const struct stat &st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QByteArray hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool sameDocument(const std::shared_ptr<const Json> &a, const std::shared_ptr<const Json> &b)
{
    return a == b || (a && b && *a == *b);
}

} // namespace

struct FileMergeGuard::State {
    QString path;
    QString copyPrefix;
    int64_t maxBytes = 0;
    Parse parse;
    Encode encode;

    std::mutex mutex;
    // Guarded by mutex: everything below.
    bool baseKnown = false;
    std::shared_ptr<const Json> base; // what the store's changes start from (nullptr: no file)
    // Saves not yet taken by a write add up: their base stays the first one's.
    struct Pending {
        bool baseKnown = false;
        std::shared_ptr<const Json> base, mine;
        bool taken = false;      // a write has merged it (a later save starts a new one)
        uint64_t generation = 0; // one more for every save
    } pending;
    struct Synced {
        Stamp stamp;
        std::shared_ptr<const Json> document;
        bool writeFailed = false;
        uint64_t generation = 0; // of the pending save a write put there
    };
    std::optional<Synced> synced;  // the file as the store last read or wrote it
    std::optional<Synced> writing; // what the write under way puts there
    std::vector<Merge> merges;

    // The file now: its stamp, and its document when the store could read it.
    std::pair<Stamp, std::optional<Json>> readNow() const
    {
        struct stat st {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {Stamp{}, std::nullopt};
        const std::optional<QByteArray> bytes = readBounded(path, maxBytes);
        if (!bytes)
            return {Stamp{true, -1, modifiedNs(st), {}}, std::nullopt};
        return {Stamp{true, int64_t(bytes->size()), modifiedNs(st), hashOf(*bytes)}, parse(*bytes)};
    }
};

FileMergeGuard::FileMergeGuard(QString path, QString copyPrefix, int64_t maxBytes, Parse parse, Encode encode)
    : m_state(std::make_unique<State>())
{
    m_state->path = std::move(path);
    m_state->copyPrefix = std::move(copyPrefix);
    m_state->maxBytes = maxBytes;
    m_state->parse = std::move(parse);
    m_state->encode = std::move(encode);
}

FileMergeGuard::~FileMergeGuard() = default;

void FileMergeGuard::noteRead(const std::optional<Json> &document)
{
    auto [stamp, onDisk] = m_state->readNow();
    std::lock_guard lock(m_state->mutex);
    m_state->baseKnown = true;
    m_state->base = document ? std::make_shared<const Json>(*document) : nullptr;
    // The stamp stands for the document read only when the file still holds it.
    if (onDisk && document && *onDisk == *document)
        m_state->synced = State::Synced{stamp, m_state->base};
    else
        m_state->synced.reset();
}

void FileMergeGuard::noteSave(std::shared_ptr<const Json> mine)
{
    std::lock_guard lock(m_state->mutex);
    State::Pending &pending = m_state->pending;
    const uint64_t generation = pending.generation + 1;
    if (!pending.mine || pending.taken)
        pending = {m_state->baseKnown, m_state->base, mine, false, generation};
    else
        pending = {pending.baseKnown, pending.base, mine, false, generation};
    m_state->baseKnown = true;
    m_state->base = std::move(mine);
}

void FileMergeGuard::adopt(std::shared_ptr<const Json> result)
{
    std::lock_guard lock(m_state->mutex);
    m_state->baseKnown = true;
    m_state->base = std::move(result);
}

bool FileMergeGuard::reconcile(const std::shared_ptr<const Json> &jobMine)
{
    State &s = *m_state;
    State::Pending p;
    std::optional<State::Synced> known;
    {
        std::lock_guard lock(s.mutex);
        s.pending.taken = true;
        p = s.pending;
        known = s.synced;
    }
    if (!p.mine)
        p.mine = jobMine;
    if (known && known->writeFailed) {
        // The file is still the one last known: the saves since start from it.
        p.baseKnown = true;
        p.base = known->document;
    }
    // An earlier write of this burst carried this save already, merged with the file as it was
    // then: the file has it, and what it holds beyond that is another program's.
    std::shared_ptr<const Json> ours = p.mine;
    const bool carried = known && p.generation != 0 && known->generation == p.generation;
    if (carried) {
        p.baseKnown = true;
        p.base = ours = known->document;
    }
    auto [stamp, theirs] = s.readNow();
    const bool unchanged = known && stamp == known->stamp;
    std::shared_ptr<const Json> result = ours;
    Merge merge;
    if (unchanged && carried) {
        result = known->document;
    } else if (p.baseKnown && !(unchanged && sameDocument(known->document, p.base)) && theirs &&
               !(p.base && *theirs == *p.base) && !(*theirs == *ours)) {
        QStringList conflicts;
        std::optional<Json> merged = jsonmerge::merge(p.base.get(), ours.get(), &*theirs, conflicts);
        if (!merged || !s.encode(*merged)) {
            merged = *theirs;
            conflicts = {QStringLiteral("the whole file")};
        }
        if (!conflicts.isEmpty()) {
            const std::optional<QByteArray> bytes = s.encode(*ours);
            merge.keptCopy = bytes ? keptcopy::writeBeside(s.copyPrefix, *bytes) : QString();
            // This program's version must exist somewhere before the file takes theirs.
            if (merge.keptCopy.isEmpty())
                return false;
        }
        merge.conflicts = conflicts;
        result = std::make_shared<const Json>(std::move(*merged));
    }
    QByteArray bytes = OrderedFileWriter::bytesToWrite();
    if (result != jobMine) {
        const std::optional<QByteArray> made = s.encode(*result);
        if (!made) {
            OrderedFileWriter::setFailureReason(QStringLiteral("the document could not be encoded"));
            return false;
        }
        bytes = *made;
        OrderedFileWriter::replaceBytes(bytes);
    }
    std::lock_guard lock(s.mutex);
    s.writing =
        State::Synced{Stamp{true, int64_t(bytes.size()), 0, hashOf(bytes)}, result, false, p.generation};
    if (result != p.mine || !merge.keptCopy.isEmpty()) {
        merge.mine = p.mine;
        merge.result = result;
        s.merges.push_back(std::move(merge));
    }
    return true;
}

void FileMergeGuard::written(bool ok)
{
    State &s = *m_state;
    std::lock_guard lock(s.mutex);
    if (!s.writing)
        return;
    struct stat st {
    };
    if (ok && ::stat(QFile::encodeName(s.path).constData(), &st) == 0) {
        s.writing->stamp.modifiedNs = modifiedNs(st);
        s.synced = std::move(s.writing);
    } else if (s.synced) {
        s.synced->writeFailed = true;
    }
    s.writing.reset();
}

std::vector<FileMergeGuard::Merge> FileMergeGuard::takeMerges()
{
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->merges, {});
}

FileMergeGuard::Outcome FileMergeGuard::takeOutcome(const std::optional<Json> &current)
{
    Outcome out;
    const std::vector<Merge> merges = takeMerges();
    if (merges.empty())
        return out;
    // Each merge holds the ones before it: the newest result is the file's.
    const Merge &newest = merges.back();
    if (newest.result != newest.mine) {
        // The next change starts from what the file holds (changes since on top of it).
        adopt(newest.result);
        if (current && *current == *newest.mine) {
            out.next = *newest.result;
        } else if (current) {
            // Changes made since that write stay on top of the other program's.
            QStringList ignored;
            out.next = jsonmerge::merge(newest.mine.get(), newest.result.get(), &*current, ignored);
        }
    }
    for (const Merge &merge : merges)
        if (!merge.keptCopy.isEmpty())
            out.keptCopyTexts << QStringLiteral(
                                     "another program changed %1 at the same time; your version is kept in "
                                     "“%2”")
                                     .arg(merge.conflicts.join(QStringLiteral(", ")), merge.keptCopy);
    return out;
}
