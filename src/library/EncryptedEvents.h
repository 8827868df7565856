#pragma once

#include "library/EventEncryption.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ClipKeyStore;
class QThreadPool;
struct ClipModel;

// Which of the library's events hold camera files the car encrypted, and which of those this
// computer has no keys for (the rows' lock and "Encrypted"). Each listed event is looked at once
// in the background (EventEncryption::examine: headers only, plus one page of a file whose key is
// held); when keys arrive (recheck()), the events known to hold encrypted files are looked at
// again. Offline events are not looked at and keep what was known.
//
// GUI-thread object. The work runs through the executor; results of events that were forgotten
// or looked at again meanwhile are dropped, and nothing comes back once the object is gone.
class EncryptedEvents : public QObject
{
    Q_OBJECT

  public:
    // Runs `work` off the GUI thread and the step it returns on the GUI thread, exactly once,
    // unless this object is gone by then.
    using Step = std::function<void()>;
    using Executor = std::function<void(std::function<Step()> work)>;

    // `keys` and `pool` must outlive this object. Empty executor: `pool` (the program's general
    // pool).
    EncryptedEvents(const ClipKeyStore &keys, QThreadPool &pool, Executor executor = {},
                    QObject *parent = nullptr);
    ~EncryptedEvents() override;

    // The events the library lists now: those not known yet are looked at, those no longer
    // listed are forgotten.
    void update(const QList<ClipModel> &events);
    // Keys were added or the key store changed: every event known to hold encrypted files is
    // looked at again.
    void recheck();

    // What is known of an event (by event key); null until it was looked at.
    const EventEncryption *of(const QString &eventKey) const;
    // The event holds encrypted files that no key here opens.
    bool needsKeys(const QString &eventKey) const;
    // The event holds files the car encrypted (whether or not their keys are held).
    bool hasEncryptedFiles(const QString &eventKey) const;
    // Events being looked at now.
    bool isWorking() const { return !m_inFlight.isEmpty(); }

  signals:
    // What is known of some event changed.
    void changed();
    // Events that needed keys and no longer do: their files play now.
    void unlocked(const QStringList &eventKeys);

  private:
    // The fewest events a chunk of looks run side by side holds.
    static constexpr int kEventsPerChunk = 16;
    void examine(const QStringList &keys, const QHash<QString, QString> &folders);
    // One chunk of a look (key, folder), its result handed back by itself.
    void examineChunk(uint64_t ticket, std::vector<std::pair<QString, QString>> work);
    void run(std::function<Step()> work);

    const ClipKeyStore &m_keys;
    QThreadPool &m_pool;
    Executor m_executor;
    QHash<QString, EventEncryption> m_known; // by event key
    QHash<QString, QString> m_folders;       // the listed online events: key -> folder
    QHash<QString, uint64_t> m_inFlight;     // key -> ticket of the look under way
    uint64_t m_ticket = 0;
    // Set when this object goes: work under way stops between events.
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};
