#include "library/EncryptedEvents.h"

#include "model/ClipModel.h"
#include "platform/GuardedCall.h"
#include "platform/crypt/ClipKeyStore.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <utility>
#include <vector>

EncryptedEvents::EncryptedEvents(const ClipKeyStore &keys, QThreadPool &pool, Executor executor,
                                 QObject *parent)
    : QObject(parent), m_keys(keys), m_pool(pool), m_executor(std::move(executor))
{
    // Every look at an event waits for the key store's first read, which takes tens of
    // milliseconds for thousands of keys: it is read now, while the library is being listed.
    const ClipKeyStore *store = &m_keys;
    run([store, closing = m_closing]() -> Step {
        if (!closing->load())
            store->load();
        return [] {};
    });
}

EncryptedEvents::~EncryptedEvents()
{
    m_closing->store(true);
}

void EncryptedEvents::run(std::function<Step()> work)
{
    if (m_executor) {
        m_executor(std::move(work));
        return;
    }
    guarded::runOn(m_pool, this, std::move(work), [](const Step &step) { step(); });
}

void EncryptedEvents::update(const QList<ClipModel> &events)
{
    QHash<QString, QString> listed; // online events: looked at
    QSet<QString> all;              // offline ones too: what is known of them stays
    QStringList fresh;
    for (const ClipModel &event : events) {
        all.insert(event.cacheKey);
        if (event.isOffline)
            continue;
        listed.insert(event.cacheKey, event.folderURL);
        if (!m_known.contains(event.cacheKey) && !m_inFlight.contains(event.cacheKey))
            fresh << event.cacheKey;
    }
    bool forgot = false;
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (all.contains(it.key())) {
            ++it;
        } else {
            it = m_known.erase(it);
            forgot = true;
        }
    }
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();)
        it = listed.contains(it.key()) ? std::next(it) : m_inFlight.erase(it);
    m_folders = listed;
    if (!fresh.isEmpty())
        examine(fresh, m_folders);
    if (forgot)
        emit changed();
}

void EncryptedEvents::recheck()
{
    QStringList keys;
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it)
        if (it->encrypted > 0 && m_folders.contains(it.key()))
            keys << it.key();
    if (!keys.isEmpty())
        examine(keys, m_folders);
}

void EncryptedEvents::examine(const QStringList &keys, const QHash<QString, QString> &folders)
{
    const uint64_t ticket = ++m_ticket;
    for (const QString &key : keys)
        m_inFlight.insert(key, ticket);
    // In chunks that run side by side (each file's look waits on the disk), a chunk per thread
    // of the machine at most, and never so small that the hand-backs cost more than the work.
    const int size = int(keys.size());
    const int chunks = std::clamp(size / kEventsPerChunk, 1, std::max(1, QThread::idealThreadCount()));
    for (int chunk = 0; chunk < chunks; ++chunk) {
        std::vector<std::pair<QString, QString>> work; // key, folder
        for (int i = chunk * size / chunks; i < (chunk + 1) * size / chunks; ++i)
            work.emplace_back(keys[i], folders.value(keys[i]));
        examineChunk(ticket, std::move(work));
    }
}

void EncryptedEvents::examineChunk(uint64_t ticket, std::vector<std::pair<QString, QString>> work)
{
    const ClipKeyStore *store = &m_keys;
    QThreadPool *pool = &m_pool;
    run([this, ticket, work = std::move(work), store, pool, closing = m_closing]() -> Step {
        std::vector<std::pair<QString, EventEncryption>> found;
        for (const auto &[key, folder] : work) {
            if (closing->load())
                break;
            // The pool's threads the other chunks leave idle help with an event of many files.
            found.emplace_back(key, EventEncryption::examine(folder, *store, pool, pool->maxThreadCount() - 1));
        }
        // Runs on the GUI thread, only while this object lives.
        return [this, ticket, found = std::move(found), work] {
            bool anyChange = false;
            QStringList opened;
            for (const auto &[key, summary] : found) {
                const auto flight = m_inFlight.constFind(key);
                if (flight == m_inFlight.constEnd() || *flight != ticket)
                    continue; // forgotten, or looked at again since
                m_inFlight.erase(flight);
                const auto before = m_known.constFind(key);
                const bool neededKeys = before != m_known.constEnd() && before->needsKeys();
                if (before != m_known.constEnd() && *before == summary)
                    continue;
                m_known.insert(key, summary);
                anyChange = true;
                if (neededKeys && !summary.needsKeys())
                    opened << key;
            }
            // Events the work did not reach (it stopped) are no longer under way.
            for (const auto &[key, folder] : work) {
                const auto flight = m_inFlight.constFind(key);
                if (flight != m_inFlight.constEnd() && *flight == ticket)
                    m_inFlight.erase(flight);
            }
            if (anyChange)
                emit changed();
            if (!opened.isEmpty())
                emit unlocked(opened);
        };
    });
}

const EventEncryption *EncryptedEvents::of(const QString &eventKey) const
{
    const auto it = m_known.constFind(eventKey);
    return it == m_known.constEnd() ? nullptr : &*it;
}

bool EncryptedEvents::needsKeys(const QString &eventKey) const
{
    const EventEncryption *known = of(eventKey);
    return known && known->needsKeys();
}

bool EncryptedEvents::hasEncryptedFiles(const QString &eventKey) const
{
    const EventEncryption *known = of(eventKey);
    return known && known->encrypted > 0;
}
