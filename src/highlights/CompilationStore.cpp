/*
 * Keeps the reel list in memory, reads it from the file once at construction, and after each
 * change encodes the whole list and hands it to the writer. Each mutating operation finds its reel
 * by id, edits the vector in place and ends in changedAndSave, which signals and then saves;
 * setNotes instead defers the save to a single-shot timer. Each save records its own Json with the
 * merge guard, and after a write that succeeds takeMerges takes the guard's outcome, which may
 * replace the list with a merged one. A file found unreadable at load sets a shared flag, which
 * the step run before a write clears by moving that file aside.
 */
#include "highlights/CompilationStore.h"

#include "highlights/CompilationFile.h"
#include "model/PlainStringOrder.h"
#include "platform/FileMergeGuard.h"
#include "platform/FileRename.h"
#include "platform/GuardedCall.h"
#include "platform/JsonMerge.h"
#include "platform/MergedSaveJob.h"
#include "platform/OrderedFileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{
// Bigger files are not reels a person made; reading them whole would only cost memory.
constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;
} // namespace

CompilationStore &CompilationStore::shared()
{
    // Allocated once and never deleted, so a pending notes change is written through the
    // aboutToQuit connection, not by the destructor.
    static CompilationStore *store = [] {
        auto *made = new CompilationStore(compilationfile::defaultFilePath(), OrderedFileWriter::shared(),
                                          Saving::background);
        // The shared store is never destroyed: a notes change still pending is written at quit.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, &CompilationStore::flushPendingSave);
        return made;
    }();
    return *store;
}

CompilationStore::CompilationStore(const QString &filePath, QObject *parent)
    : CompilationStore(filePath, OrderedFileWriter::shared(), Saving::waited, parent)
{
}

CompilationStore::CompilationStore(const QString &filePath, std::shared_ptr<OrderedFileWriter> writer,
                                   Saving saving, QObject *parent)
    : QObject(parent), m_filePath(filePath), m_writer(std::move(writer)), m_saving(saving),
      m_guard(std::make_shared<FileMergeGuard<Json>>(
          filePath, filePath + QStringLiteral(".conflict-"),
          filemerge::jsonStrategy(
              kMaxFileBytes,
              [](const QByteArray &bytes) -> std::optional<Json> {
                  // The read side accepts only bytes that compilationfile::decode takes, so the
                  // guard never holds a document that the store itself could not load.
                  if (!compilationfile::decode(bytes))
                      return std::nullopt;
                  return json::parse(bytes);
              },
              [](const Json &document) -> std::optional<QByteArray> {
                  // The write side passes a merged document back through decode and encode, so
                  // only what the file format holds is written; a document that fails either step
                  // gives nothing.
                  const auto list = compilationfile::decode(json::dump(document));
                  return list ? compilationfile::encode(*list) : std::nullopt;
              })))
{
    load();
    // Set only after load(), so a file that load() found unreadable is moved aside before the
    // first write.
    m_moveAsidePending->store(m_unreadable);
    m_pendingSave.setSingleShot(true);
    m_pendingSave.setInterval(kTypingSaveDelayMs);
    connect(&m_pendingSave, &QTimer::timeout, this, [this] { save(); });
    // Called with the outcome of each background write. Success clears the failure flag and takes
    // in merges; failure emits writeFailed only for the first failure since the last success.
    m_writeEndedBound = guarded::bind<bool, QString>(
        this, std::function<void(bool, QString)>([this](bool written, const QString &reason) {
            if (written) {
                m_failureShown = false;
                takeMerges();
                return;
            }
            if (!std::exchange(m_failureShown, true))
                emit writeFailed(m_filePath, reason);
        }));
}

CompilationStore::~CompilationStore()
{
    flushPendingSave();
}

void CompilationStore::flushPendingSave()
{
    // Only a running timer means a notes change is still unwritten; otherwise there is nothing to
    // save.
    if (!m_pendingSave.isActive())
        return;
    m_pendingSave.stop();
    save();
}

bool CompilationStore::hasPendingSave() const
{
    return m_pendingSave.isActive();
}

namespace
{
// A clip id is unique within its reel: a reel read with repeated ids keeps the first and gives
// the others fresh ones, so operations addressed by id reach exactly one clip.
bool renumberRepeatedClipIDs(std::vector<Compilation> &reels)
{
    bool changed = false;
    for (Compilation &reel : reels) {
        QSet<QUuid> seen;
        for (CompilationClip &clip : reel.clips) {
            if (seen.contains(clip.id)) {
                clip.id = QUuid::createUuid();
                changed = true;
            }
            seen.insert(clip.id);
        }
    }
    return changed;
}

// The id a clip gets when it joins `reel`: its own, or a fresh one when the reel holds it.
QUuid idJoining(const Compilation &reel, const QUuid &id)
{
    const bool taken = std::any_of(reel.clips.begin(), reel.clips.end(),
                                   [&](const CompilationClip &clip) { return clip.id == id; });
    return taken ? QUuid::createUuid() : id;
}
} // namespace

void CompilationStore::load()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QFileInfo info(m_filePath);
    // A missing file that is not a dangling link is an empty start: the guard is told nothing was
    // read, and the list stays empty.
    if (!info.exists() && !info.isSymLink()) {
        m_guard->noteRead(std::nullopt);
        return;
    }
    QFile file(m_filePath);
    // A non-regular file, a file over the size limit or one that will not open counts as
    // unreadable, and the guard is told nothing here.
    if (!info.isFile() || info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    const std::optional<std::vector<Compilation>> decoded = compilationfile::decode(bytes);
    // Bytes that do not decode are unreadable too, and the guard is told it read nothing.
    if (!decoded) {
        m_unreadable = true;
        m_guard->noteRead(std::nullopt);
        return;
    }
    m_guard->noteRead(json::parse(bytes));
    m_compilations = *decoded;
    // The renumbered ids stay in memory only; the next save writes them.
    renumberRepeatedClipIDs(m_compilations);
}

namespace
{

// Runs on the writer's thread before each write of the reel file.
bool prepareCompilationWrite(const QString &filePath, std::atomic<bool> &moveAsidePending)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // With no move-aside pending, the write goes ahead at once.
    if (!moveAsidePending.load())
        return true;
    // Whatever the user had is kept under a new name, never overwritten.
    const int error = FileRename::moveAside(filePath);
    // ENOENT means the file is already gone, so there is nothing to keep and the write proceeds.
    if (error != 0 && error != ENOENT) {
        OrderedFileWriter::setFailureReason(FileRename::errorText(error));
        // The flag stays set on this path, so the next write tries the move again.
        return false;
    }
    moveAsidePending.store(false);
    return true;
}

} // namespace

bool CompilationStore::save()
{
    // A pending notes save is cancelled because this save already carries the notes.
    m_pendingSave.stop();
    const std::optional<QByteArray> bytes = compilationfile::encode(m_compilations);
    // An encoding failure writes nothing and leaves the guard as it was.
    if (!bytes)
        return false;
    // mine is the Json of the bytes being written; bytes that do not parse back stand as an empty
    // array.
    const auto mine = std::make_shared<const Json>(json::parse(*bytes).value_or(Json::array()));
    m_guard->noteSave(mine);
    // The step holds the path and its own copy of the flag's shared pointer, so on the writer's
    // thread it needs nothing from the store.
    const auto prepare = [path = m_filePath, pending = m_moveAsidePending] {
        return prepareCompilationWrite(path, *pending);
    };
    if (m_saving == Saving::background) {
        // Returns true once the job is queued; how the write went arrives later through
        // m_writeEndedBound.
        m_writer->submit(mergedSaveJob(m_filePath, *bytes, m_guard, mine, prepare, m_writeEndedBound));
        return true;
    }
    const bool written = m_writer->writeNow(mergedSaveJob(m_filePath, *bytes, m_guard, mine, prepare));
    // In waited mode loadFailed() turns false once the unreadable file has been moved aside.
    m_unreadable = m_moveAsidePending->load();
    if (written)
        takeMerges();
    return written;
}

void CompilationStore::takeMerges()
{
    const FileMergeGuard<Json>::Outcome outcome =
        m_guard->takeOutcome([this]() -> std::shared_ptr<const Json> {
            const std::optional<QByteArray> ours = compilationfile::encode(m_compilations);
            const std::optional<Json> parsed = ours ? json::parse(*ours) : std::nullopt;
            return parsed ? std::make_shared<const Json>(*parsed) : nullptr;
        });
    // Only a merged document that decodes replaces the list, and its ids are renumbered because
    // the merge may bring repeats.
    if (auto list = outcome.next ? compilationfile::decode(json::dump(*outcome.next)) : std::nullopt) {
        m_compilations = std::move(*list);
        renumberRepeatedClipIDs(m_compilations);
        emit compilationsChanged();
    }
    for (const auto &kept : outcome.keptCopies)
        emit keptCopy(m_filePath, kept.text);
}

bool CompilationStore::flush()
{
    return m_writer->flush(m_filePath);
}

void CompilationStore::changedAndSave()
{
    m_pendingSave.stop();
    emit compilationsChanged();
    save();
}

Compilation *CompilationStore::find(const QUuid &id)
{
    auto it = std::find_if(m_compilations.begin(), m_compilations.end(),
                           [&](const Compilation &c) { return c.id == id; });
    return it == m_compilations.end() ? nullptr : &*it;
}

const Compilation *CompilationStore::compilation(const QUuid &id) const
{
    // find does not change the list, and the pointer it returns is handed out as const.
    return const_cast<CompilationStore *>(this)->find(id);
}

bool CompilationStore::isStorable(const CompilationClip &clip)
{
    // A record is storable when its Json form holds only finite numbers, as JSON has no value for
    // NaN or infinity.
    return compilationfile::isFinite(compilationfile::toJson(clip));
}

bool CompilationStore::isStorable(const Compilation &compilation)
{
    return compilationfile::isFinite(compilationfile::toJson(compilation));
}

Compilation CompilationStore::createCompilation(const QString &name)
{
    Compilation compilation = Compilation::make(name);
    // A new reel goes to the front, which keeps the list newest first.
    m_compilations.insert(m_compilations.begin(), compilation);
    changedAndSave();
    return compilation;
}

void CompilationStore::rename(const QUuid &compilationID, const QString &name)
{
    if (Compilation *c = find(compilationID)) {
        c->name = name;
        changedAndSave();
    }
}

void CompilationStore::deleteCompilation(const QUuid &compilationID)
{
    // Saves even when no reel had that id.
    std::erase_if(m_compilations, [&](const Compilation &c) { return c.id == compilationID; });
    changedAndSave();
}

bool CompilationStore::addClip(const CompilationClip &clip, const QUuid &compilationID)
{
    Compilation *c = find(compilationID);
    if (!c || !isStorable(clip))
        return false;
    CompilationClip joining = clip;
    // A clip whose id the reel already holds joins it under a fresh id, which keeps ids unique
    // within the reel.
    joining.id = idJoining(*c, clip.id);
    c->clips.push_back(joining);
    changedAndSave();
    return true;
}

bool CompilationStore::updateClip(const CompilationClip &clip, const QUuid &compilationID)
{
    Compilation *c = find(compilationID);
    if (!c || !isStorable(clip))
        return false;
    auto it = std::find_if(c->clips.begin(), c->clips.end(),
                           [&](const CompilationClip &stored) { return stored.id == clip.id; });
    // An id that the reel does not hold changes nothing and does not save.
    if (it == c->clips.end())
        return false;
    *it = clip;
    changedAndSave();
    return true;
}

void CompilationStore::removeClip(const QUuid &clipID, const QUuid &compilationID)
{
    Compilation *c = find(compilationID);
    if (!c)
        return;
    // As long as the reel exists, this saves even when no clip had that id.
    std::erase_if(c->clips, [&](const CompilationClip &clip) { return clip.id == clipID; });
    changedAndSave();
}

void CompilationStore::moveClips(const QUuid &compilationID, const QSet<int> &sources, int destination)
{
    Compilation *c = find(compilationID);
    if (!c)
        return;
    const int count = static_cast<int>(c->clips.size());
    // destination == count is allowed and means the end of the reel.
    if (destination < 0 || destination > count)
        return;
    std::vector<int> offsets;
    for (int offset : sources)
        if (offset >= 0 && offset < count)
            offsets.push_back(offset);
    if (offsets.empty())
        return;
    // Sorted so that binary_search can test each index; there are no repeats, as the offsets come
    // from a set.
    std::sort(offsets.begin(), offsets.end());
    std::vector<CompilationClip> moved;
    std::vector<CompilationClip> rest;
    int insertAt = 0;
    // Example: clips A B C D E, sources {1, 3}, destination 4. moved is B D and rest is A C E;
    // insertAt counts A and C, the kept clips below 4, and is 2, so the reel becomes A C B D E.
    for (int i = 0; i < count; ++i) {
        if (std::binary_search(offsets.begin(), offsets.end(), i)) {
            moved.push_back(c->clips[i]);
        } else {
            if (i < destination)
                ++insertAt;
            rest.push_back(c->clips[i]);
        }
    }
    rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
    c->clips = std::move(rest);
    changedAndSave();
}

bool CompilationStore::rangeMatches(const CompilationClip &stored, const CompilationClip &given)
{
    // Canonically equivalent forms of a text are the same text.
    const auto same = [](const QString &a, const QString &b) { return plainStringCompare(a, b) == 0; };
    // Times match within 0.01 s, so a clip sent again with rounding noise replaces its earlier
    // copy and is not added a second time.
    return same(stored.eventFolderPath, given.eventFolderPath) &&
           same(stored.cameraLabel, given.cameraLabel) &&
           std::abs(stored.inSeconds - given.inSeconds) < 0.01 &&
           std::abs(stored.outSeconds - given.outSeconds) < 0.01;
}

bool CompilationStore::containsClip(const CompilationClip &clip, const QUuid &compilationID) const
{
    const Compilation *c = compilation(compilationID);
    return c && std::any_of(c->clips.begin(), c->clips.end(),
                            [&](const CompilationClip &stored) { return rangeMatches(stored, clip); });
}

bool CompilationStore::sendClip(const CompilationClip &clip, const QUuid &compilationID)
{
    Compilation *c = find(compilationID);
    if (!c || !isStorable(clip))
        return false;
    auto it = std::find_if(c->clips.begin(), c->clips.end(),
                           [&](const CompilationClip &stored) { return rangeMatches(stored, clip); });
    if (it != c->clips.end()) {
        CompilationClip replacement = clip;
        // The stored clip's transition and its duration are kept in place of the sent clip's.
        replacement.transition = it->transition;
        replacement.transitionDuration = it->transitionDuration;
        // The sent clip's id may belong to another clip of this reel: the replaced clip's own
        // id is free then.
        const bool takenElsewhere =
            std::any_of(c->clips.begin(), c->clips.end(),
                        [&](const CompilationClip &other) { return &other != &*it && other.id == clip.id; });
        if (takenElsewhere)
            replacement.id = it->id;
        *it = replacement;
    } else {
        CompilationClip joining = clip;
        joining.id = idJoining(*c, clip.id);
        c->clips.push_back(joining);
    }
    changedAndSave();
    return true;
}

void CompilationStore::moveClip(const QUuid &clipID, const QUuid &sourceID, const QUuid &destinationID)
{
    Compilation *source = find(sourceID);
    if (!source || !find(destinationID))
        return;
    auto it = std::find_if(source->clips.begin(), source->clips.end(),
                           [&](const CompilationClip &clip) { return clip.id == clipID; });
    if (it == source->clips.end())
        return;
    CompilationClip found = *it;
    // Removes every clip with that id; as ids are unique within a reel, that is the clip found.
    std::erase_if(source->clips, [&](const CompilationClip &clip) { return clip.id == clipID; });
    // Looked up after the erase. In a move within one reel the clip is removed first, so it
    // rejoins at the end under its own id.
    Compilation *destination = find(destinationID);
    found.id = idJoining(*destination, found.id);
    destination->clips.push_back(found);
    changedAndSave();
}

void CompilationStore::copyClip(const QUuid &clipID, const QUuid &sourceID, const QUuid &destinationID)
{
    Compilation *source = find(sourceID);
    Compilation *destination = find(destinationID);
    if (!source || !destination)
        return;
    auto it = std::find_if(source->clips.begin(), source->clips.end(),
                           [&](const CompilationClip &clip) { return clip.id == clipID; });
    if (it == source->clips.end())
        return;
    CompilationClip copy = *it;
    // A copy within the same reel always gets a fresh id, since the original stays.
    copy.id = idJoining(*destination, copy.id);
    destination->clips.push_back(copy);
    changedAndSave();
}

void CompilationStore::toggleTag(EventTag tag, const QUuid &compilationID)
{
    if (Compilation *c = find(compilationID)) {
        // QSet::remove returns false when the tag was absent, and the tag is then inserted.
        if (!c->tags.remove(tag))
            c->tags.insert(tag);
        changedAndSave();
    }
}

void CompilationStore::clearTags(const QUuid &compilationID)
{
    if (Compilation *c = find(compilationID)) {
        c->tags.clear();
        changedAndSave();
    }
}

void CompilationStore::setNotes(const QString &notes, const QUuid &compilationID)
{
    if (Compilation *c = find(compilationID)) {
        c->notes = notes;
        // Notes arrive a keystroke at a time: the list is published at once, the file is
        // written once the typing pauses (or with the next change, or when the store goes).
        emit compilationsChanged();
        // Each call restarts the timer, so the write waits until kTypingSaveDelayMs pass without
        // another notes change.
        m_pendingSave.start();
    }
}

bool CompilationStore::update(const Compilation &compilation)
{
    Compilation *c = find(compilation.id);
    if (!c || !isStorable(compilation))
        return false;
    *c = compilation;
    // renumberRepeatedClipIDs takes a vector, so the reel is checked as a one-element copy and
    // copied back only when an id changed.
    std::vector<Compilation> one{*c};
    if (renumberRepeatedClipIDs(one))
        *c = one.front();
    changedAndSave();
    return true;
}
