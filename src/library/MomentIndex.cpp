/*
 * Finds the moments of event folders in the background and keeps them in a per-event JSON cache.
 * Each entry's name is a hash of the folder path, and a fingerprint of the event's files decides
 * whether the entry is still good. MomentIndex keeps a queue of folders, the folders in flight (at
 * most kEventsInFlight), the moments known for listed folders, and done/total progress counters.
 * update sets the listed folders and rebuilds the queue. startNext pulls folders into startOne,
 * whose work reads the cache or else runs the finder and writes the result. The work's completion
 * stores the moments on the index's side and calls startNext again, so the chain runs until the
 * queue is empty.
 */
#include "library/MomentIndex.h"

#include "platform/crypt/CameraFile.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/GuardedCall.h"
#include "platform/Json.h"
#include "telemetry/EventMoments.h"
#include "telemetry/TelemetryLoader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace
{

// 4 << 20 is 4,194,304 bytes (4 MiB), the largest cache entry that read accepts.
constexpr qint64 kMaxEntryBytes = 4 << 20;

// Behind the program's other background work in the pool's queue: a thumbnail the user looks
// at comes first.
constexpr int kQueuePriority = -1;

// Kind and unit are written as their text keys, and strings are written as UTF-8. fromJson reads
// back exactly these eight fields.
Json toJson(const Moment &m)
{
    Json item = Json::object();
    item["kind"] = momentKindKey(m.kind).toStdString();
    item["start"] = m.start;
    item["peak"] = m.peak;
    item["end"] = m.end;
    item["severity"] = m.severity;
    item["unit"] = momentUnitText(m.unit).toStdString();
    item["camera"] = m.camera.toStdString();
    item["text"] = m.text.toStdString();
    return item;
}

// Every one of the eight fields must be present and of its type, with finite numbers and a known
// kind and unit. Otherwise the moment is refused. For example, "peak": null or an unknown "kind"
// gives nullopt.
std::optional<Moment> fromJson(const Json &item)
{
    if (!item.is_object())
        return std::nullopt;
    const auto text = [&](const char *key) -> std::optional<QString> {
        const auto it = item.find(key);
        if (it == item.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto number = [&](const char *key) -> std::optional<double> {
        const auto it = item.find(key);
        if (it == item.end() || !it->is_number())
            return std::nullopt;
        const double v = it->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    const auto kindKey = text("kind");
    const auto kind = kindKey ? momentKindFromKey(*kindKey) : std::nullopt;
    const auto start = number("start"), peak = number("peak"), end = number("end"),
               severity = number("severity");
    const auto unitText = text("unit"), camera = text("camera"), words = text("text");
    const auto unit = unitText ? momentUnitFromText(*unitText) : std::nullopt;
    if (!kind || !start || !peak || !end || !severity || !unit || !camera || !words)
        return std::nullopt;
    return Moment{*kind, *start, *peak, *end, *severity, *unit, *camera, *words};
}

} // namespace

namespace momentcache
{

// Falls back to ~/.cache when the platform reports no generic cache location.
QString defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/vantorel-pro/moments");
}

// A 64-character hex SHA-256 over the detector version, then each front file's absolute path, size
// and modification time in milliseconds, then event.json's size and time. Changing any of these,
// or the order of the front files, changes the print, and read then misses.
QByteArray fingerprint(const QString &eventFolder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(MomentDetector::kVersion));
    for (const QString &file : TelemetryLoader::frontFiles(eventFolder)) {
        const QFileInfo info(file);
        hash.addData(QByteArrayLiteral("\n"));
        hash.addData(info.absoluteFilePath().toUtf8());
        hash.addData(QByteArrayLiteral("\t") + QByteArray::number(info.size()) + QByteArrayLiteral("\t") +
                     QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
        // A file the car encrypted reads only once its key is here: the key's arrival counts as a
        // change, so moments found while it was locked (none) are found again.
        const CameraFile::State state = CameraFile::look(file).state;
        // Plain files add nothing here. Any other state adds its number, so a file that changes
        // state changes the print.
        if (state != CameraFile::State::plain)
            hash.addData(QByteArrayLiteral("\tkey:") + QByteArray::number(int(state)));
    }
    // The save moment comes from event.json: its change counts too.
    const QFileInfo json(QDir(eventFolder).filePath(QStringLiteral("event.json")));
    // An absent event.json adds nothing, so its later arrival changes the print.
    if (json.exists())
        hash.addData(QByteArrayLiteral("\nevent.json\t") + QByteArray::number(json.size()) +
                     QByteArrayLiteral("\t") + QByteArray::number(json.lastModified().toMSecsSinceEpoch()));
    return hash.result().toHex();
}

// The name is the hex SHA-256 of the cleaned path plus ".json". "/v/Ev1/" and "/v/Ev1" clean to
// the same path and share one entry.
QString entryPath(const QString &cacheFolder, const QString &eventFolder)
{
    const QByteArray name =
        QCryptographicHash::hash(QDir::cleanPath(eventFolder).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(cacheFolder).filePath(QString::fromLatin1(name) + QStringLiteral(".json"));
}

std::optional<std::vector<Moment>> read(const QString &cacheFolder, const QString &eventFolder,
                                        const QByteArray &fingerprint)
{
    // A regular file of at most the cap, never a link: whatever else stands under the entry's
    // name (a link to a device, a pipe) is no entry, and the moments are found again.
    const std::optional<QByteArray> bytes =
        readBounded(entryPath(cacheFolder, eventFolder), kMaxEntryBytes, FinalLink::refuse);
    // A missing, oversized or linked entry gives nullopt, and the moments are found again.
    if (!bytes)
        return std::nullopt;
    const std::optional<Json> parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json &doc = *parsed;
    const auto version = doc.find("version");
    const auto stored = doc.find("fingerprint");
    const auto folder = doc.find("folder");
    const auto list = doc.find("moments");
    // The version, the fingerprint and the cleaned folder must all match what is asked for, and
    // "moments" must be an array. Any mismatch sends the event back to the finder.
    if (version == doc.end() || !version->is_number_integer() ||
        version->get<int>() != MomentDetector::kVersion || stored == doc.end() || !stored->is_string() ||
        stored->get<std::string>() != fingerprint.toStdString() || folder == doc.end() ||
        !folder->is_string() || folder->get<std::string>() != QDir::cleanPath(eventFolder).toStdString() ||
        list == doc.end() || !list->is_array())
        return std::nullopt;
    std::vector<Moment> moments;
    for (const Json &item : *list) {
        auto m = fromJson(item);
        if (!m)
            return std::nullopt; // a damaged entry is found again rather than half believed
        moments.push_back(std::move(*m));
    }
    return moments;
}

// Returns atomicfile::replace's result, with its reason. 0600 gives read and write to the owner
// only.
bool write(const QString &cacheFolder, const QString &eventFolder, const QByteArray &fingerprint,
           const std::vector<Moment> &moments, QString *reason)
{
    Json doc = Json::object();
    doc["version"] = MomentDetector::kVersion;
    doc["folder"] = QDir::cleanPath(eventFolder).toStdString();
    doc["fingerprint"] = fingerprint.toStdString();
    Json list = Json::array();
    for (const Moment &m : moments)
        list.push_back(toJson(m));
    doc["moments"] = std::move(list);
    // A cache entry is found again when it is lost: written as a cache's, without a sync. It
    // tells where the user's events are, so it is the user's alone.
    return atomicfile::replace(entryPath(cacheFolder, eventFolder), json::dump(doc), reason, 0600,
                               atomicfile::Durability::cache);
}

} // namespace momentcache

MomentIndex::MomentIndex(QThreadPool &pool, Dependencies dependencies, QObject *parent)
    : QObject(parent), m_cacheFolder(std::move(dependencies.cacheFolder)),
      m_executor(std::move(dependencies.executor)), m_finder(std::move(dependencies.finder))
{
    // Each empty dependency gets a default. A test can pass its own executor, finder or folder.
    if (m_cacheFolder.isEmpty())
        m_cacheFolder = momentcache::defaultFolder();
    if (!m_finder)
        m_finder = [](const QString &folder) { return eventmoments::find(folder, storedThresholds()); };
    if (!m_executor) {
        // The default executor queues the work on the given pool at kQueuePriority. It hands done
        // to guarded::runOn together with this index.
        m_executor = [this, pool = &pool](Work work, Done done) {
            guarded::runOn(*pool, this, std::move(work), std::move(done), kQueuePriority);
        };
    }
}

MomentIndex::~MomentIndex() = default;

// Moments are found with the high-sensitivity thresholds. The user's preferences are applied
// afterwards, by filtering in moments(folder, preferences).
MomentThresholds MomentIndex::storedThresholds()
{
    MomentPreferences most;
    most.sensitivity = MomentSensitivity::high;
    return most.thresholds();
}

// Drops the moments of folders no longer listed. The new queue holds the folders in first, then
// the old queue's order, then the rest in list order, and each folder appears once. With recheck,
// every listed folder is queued again, even ones that are known or in flight.
void MomentIndex::update(const QStringList &eventFolders, const QSet<QString> &first, bool recheck)
{
    m_listed = QSet<QString>(eventFolders.begin(), eventFolders.end());
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (!m_listed.contains(it.key()))
            it = m_known.erase(it);
        else
            ++it;
    }
    std::deque<QString> queue;
    QSet<QString> queued;
    const auto wanted = [&](const QString &folder) {
        return !queued.contains(folder) &&
               (recheck || (!m_known.contains(folder) && !m_inFlight.contains(folder)));
    };
    for (const QString &folder : eventFolders)
        if (first.contains(folder) && wanted(folder)) {
            queue.push_back(folder);
            queued.insert(folder);
        }
    if (!recheck)
        for (const QString &folder : m_queue)
            if (m_listed.contains(folder) && wanted(folder)) {
                queue.push_back(folder);
                queued.insert(folder);
            }
    for (const QString &folder : eventFolders)
        if (wanted(folder)) {
            queue.push_back(folder);
            queued.insert(folder);
        }
    // Only the size is compared, so a reordered queue of the same length does not count as grown.
    const bool grew = queue.size() != m_queue.size();
    m_queue = std::move(queue);
    // A pass counts what it still has to check, plus the event in flight; a pass that goes on
    // keeps counting from where it was.
    if (recheck || !isWorking()) {
        m_done = 0;
        m_total = int(m_queue.size()) + int(m_inFlight.size());
    } else {
        m_total = m_done + int(m_queue.size()) + int(m_inFlight.size());
    }
    if (recheck || grew)
        emit progressChanged();
    startNext();
}

// The pointer is into m_known and is good only until m_known next changes.
const std::vector<Moment> *MomentIndex::moments(const QString &eventFolder) const
{
    const auto it = m_known.constFind(eventFolder);
    return it == m_known.constEnd() ? nullptr : &it.value();
}

std::vector<Moment> MomentIndex::moments(const QString &eventFolder,
                                         const MomentPreferences &preferences) const
{
    const std::vector<Moment> *all = moments(eventFolder);
    return all ? preferences.filter(*all) : std::vector<Moment>();
}

void MomentIndex::startNext()
{
    // An event whose work is out already waits in the queue for that work to end: two works of
    // one event at once would decode it twice and race to write its entry.
    while (m_inFlight.size() < kEventsInFlight) {
        const auto next = std::find_if(m_queue.begin(), m_queue.end(), [this](const QString &folder) {
            return !m_inFlight.contains(folder);
        });
        if (next == m_queue.end())
            break;
        const QString folder = *next;
        m_queue.erase(next);
        startOne(folder);
    }
    if (m_queue.empty() && m_inFlight.isEmpty()) {
        // When everything has ended, done is raised to total, so a pass whose total was lowered or
        // never reached still finishes at total.
        if (m_done != m_total) {
            m_done = m_total;
            emit progressChanged();
        }
    }
}

void MomentIndex::startOne(const QString &folder)
{
    m_inFlight.insert(folder);
    // The work captures copies of the folder, the cache folder and the finder, and runs away from
    // the index. decoded is true only when the finder ran.
    Work work = [folder, cache = m_cacheFolder, finder = m_finder]() -> Result {
        const QByteArray print = momentcache::fingerprint(folder);
        if (auto stored = momentcache::read(cache, folder, print))
            return Result{std::move(*stored), false};
        Result found{finder(folder), true};
        // A cache that cannot be written only costs a decode next time.
        momentcache::write(cache, folder, print, found.moments);
        return found;
    };
    // The folder leaves m_inFlight before startNext, so a queued repeat of it can start. Moments
    // are kept only while the folder is still listed. momentsChanged fires only for a folder that
    // had none or whose moments differ.
    m_executor(std::move(work), [this, folder](Result result) {
        m_inFlight.remove(folder);
        if (result.decoded)
            ++m_decoded;
        if (m_listed.contains(folder)) {
            const std::vector<Moment> *before = moments(folder);
            const bool changed = !before || *before != result.moments;
            m_known.insert(folder, std::move(result.moments));
            if (changed)
                emit momentsChanged(folder);
        }
        // The cap keeps done from passing total when a pass's total was reset while work was in
        // flight.
        m_done = std::min(m_done + 1, m_total);
        emit progressChanged();
        startNext();
    });
}
