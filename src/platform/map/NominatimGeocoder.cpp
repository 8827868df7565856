/*
 * Serves reverse-geocoding lookups on one worker thread per NominatimService. reverseGeocode wraps
 * the caller's completion so that it is posted back to the asking thread's event dispatcher, and
 * add() queues the job. The worker answers from the disk cache when the answer is fresh or when
 * offline. Otherwise it passes a process-wide gate that spaces requests, asks the service through
 * MapHttpClient, and polls every 20 ms for the answer, the deadline or a stop. A good answer is
 * stored in reduced form for 90 days, and stopping answers every waiting job as failed.
 */
#include "platform/map/NominatimGeocoder.h"

#include "platform/TsanHandOver.h"

#include "platform/map/MapDiskCache.h"
#include "platform/map/MapHttpClient.h"

#include <QAbstractEventDispatcher>
#include <QCryptographicHash>
#include <QDateTime>
#include <QPointer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
using GateClock = std::chrono::steady_clock;

// One gate for every service of the program: one request at a time, each started a full gap
// after the previous one was answered (or given up on), so a service sees them at least a
// second apart however long each took to reach it.
std::mutex g_gateMutex; // guards the two fields below
bool g_gateBusy = false;
// With min, the first request of the program passes at once.
GateClock::time_point g_gateOpensAt = GateClock::time_point::min();

// Takes the gate; false when `stopping` turned true first (checked every 20 ms).
bool takeGate(const std::function<bool()> &stopping)
{
    // The gate is polled, not waited on. The stop check runs outside the lock, so a stop is seen
    // within about 20 ms.
    for (;;) {
        {
            std::lock_guard lock(g_gateMutex);
            if (!g_gateBusy && GateClock::now() >= g_gateOpensAt) {
                g_gateBusy = true;
                return true;
            }
        }
        if (stopping())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void releaseGate()
{
    std::lock_guard lock(g_gateMutex);
    g_gateBusy = false;
    // The gap runs from the release, meaning after the answer or after giving up, not from when
    // the request started.
    g_gateOpensAt = GateClock::now() + std::chrono::milliseconds(NominatimGeocoder::kMinimumGapMs);
}

constexpr int64_t kAnswerLifetimeMs = 90LL * 24 * 3600 * 1000;
// Once a ninth job is queued, the oldest one is pushed out.
constexpr size_t kMostWaiting = 8;

std::optional<QString> firstAddressPart(const nlohmann::json &address,
                                        std::initializer_list<const char *> names)
{
    // Names are tried in order, and the first non-empty string wins, cut to 200 characters. Values
    // that are not strings are skipped.
    for (const char *name : names) {
        const auto it = address.find(name);
        if (it != address.end() && it->is_string()) {
            const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text.left(200);
        }
    }
    return std::nullopt;
}

QByteArray storedAnswer(const ReverseGeocoder::Answer &answer)
{
    // Only the first placemark's two fields are kept, under "road" and "city", the keys
    // parseAnswer tries first, so a reload gives back the same placemark. An empty list is stored
    // as an "error" object, which parses back as an empty list rather than as failed.
    nlohmann::json j = nlohmann::json::object();
    if (!answer.placemarks.empty()) {
        nlohmann::json address = nlohmann::json::object();
        const auto &p = answer.placemarks.front();
        if (p.thoroughfare)
            address["road"] = p.thoroughfare->toStdString();
        if (p.locality)
            address["city"] = p.locality->toStdString();
        j["address"] = address;
    } else {
        j["error"] = "none";
    }
    return QByteArray::fromStdString(j.dump());
}
} // namespace

// The work behind every handle: one worker thread takes the lookups in order.
class NominatimService
{
  public:
    explicit NominatimService(NominatimGeocoder::Options options) : m_options(std::move(options))
    {
        // Without a client, lookup() only reads the cache.
        if (m_options.online && NominatimGeocoder::isUsableBaseUrl(m_options.baseUrl)) {
            MapHttpClient::Options http;
            http.userAgent = m_options.userAgent;
            http.maxConnections = 1;
            http.maxBodyBytes = 256 * 1024;
            http.stallTimeoutMs = m_options.stallTimeoutMs;
            m_http = std::make_unique<MapHttpClient>(http);
        }
        // The thread starts last, after m_http is set, because run() uses it.
        m_worker = std::thread([this] { run(); });
    }

    ~NominatimService()
    {
        {
            std::lock_guard lock(m_mutex);
            // The flag is set under the lock before the notify, so the worker cannot miss the
            // wake. The join comes before m_http.reset(), so the worker never uses a freed client.
            m_stopping = true;
        }
        m_wake.notify_all();
        m_worker.join();
        m_http.reset();
    }

    struct Job {
        GeoCoordinate position;
        std::function<void(ReverseGeocoder::Answer)> deliver;
    };

    void add(Job job)
    {
        std::optional<Job> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (m_jobs.size() > kMostWaiting) {
                dropped = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        m_wake.notify_all();
        // The dropped job is answered after the lock is released, so its completion never runs
        // under m_mutex.
        if (dropped)
            dropped->deliver(ReverseGeocoder::Answer{true, {}});
    }

    // The count covers every handle that shares this service.
    int requests() const { return m_http ? m_http->requestsStarted() : 0; }

  private:
    QString cacheKey(const GeoCoordinate &position) const
    {
        // The base URL's hash keeps different services' answers apart. positionKey rounds the
        // position, so lookups less than 0.0001° apart share one entry.
        const QByteArray base = m_options.baseUrl.toUtf8();
        return QString::fromLatin1(
                   QCryptographicHash::hash(base, QCryptographicHash::Sha1).toHex().left(12)) +
               QLatin1Char('/') + NominatimGeocoder::positionKey(position);
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Jobs still waiting at a stop are answered as failed and not looked up.
                if (m_stopping) {
                    for (Job &left : m_jobs)
                        left.deliver(ReverseGeocoder::Answer{true, {}});
                    m_jobs.clear();
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // The lookup runs outside the lock, so add() is never held up by the network.
            job.deliver(lookup(job.position));
        }
    }

    ReverseGeocoder::Answer lookup(const GeoCoordinate &position)
    {
        if (!position.isValid())
            return {true, {}};
        const QString key = cacheKey(position);
        std::optional<MapDiskCache::Item> stored;
        if (m_options.cache)
            stored = m_options.cache->get(key);
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        // A fresh entry is used as is. When offline, a stored answer is used however old it is.
        if (stored && (now < stored->expiresMs || !m_http))
            return NominatimGeocoder::parseAnswer(stored->body);
        // Offline with nothing stored, the answer is empty rather than failed.
        if (!m_http)
            return {}; // offline: no address, as without a service
        // The gate: wait for this lookup's turn, watching for the end.
        if (!takeGate([this] {
                std::lock_guard lock(m_mutex);
                return m_stopping;
            }))
            return {true, {}};
        // Releasing in a destructor reopens the gate on every return path, timeouts and stops
        // included, so the next gap starts from then.
        struct GateRelease {
            ~GateRelease() { releaseGate(); }
        } gateRelease;
        QUrl url(m_options.baseUrl.endsWith(QLatin1Char('/'))
                     ? m_options.baseUrl + QStringLiteral("reverse")
                     : m_options.baseUrl + QStringLiteral("/reverse"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
        query.addQueryItem(QStringLiteral("lat"), QString::number(position.latitude, 'f', 6));
        query.addQueryItem(QStringLiteral("lon"), QString::number(position.longitude, 'f', 6));
        query.addQueryItem(QStringLiteral("zoom"), QStringLiteral("18"));
        query.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
        url.setQuery(query);

        // The callback writes only through these shared pointers, so it can still run safely after
        // a timeout has returned from this frame.
        auto result = std::make_shared<std::optional<MapHttpClient::Response>>();
        auto mutex = std::make_shared<std::mutex>();
        auto done = std::make_shared<std::condition_variable>();
        m_http->get({url, {}, {}}, [result, mutex, done](MapHttpClient::Response response) {
            std::lock_guard lock(*mutex);
            *result = std::move(response);
            done->notify_all();
        });
        MapHttpClient::Response response;
        {
            std::unique_lock lock(*mutex);
            // The deadline counts from the moment the request was handed to the client. The 20 ms
            // waits let both the deadline and a stop be noticed.
            const auto deadline = GateClock::now() + std::chrono::milliseconds(m_options.answerTimeoutMs);
            while (!*result) {
                if (GateClock::now() >= deadline)
                    return {true, {}};
                {
                    // m_mutex is held only briefly inside *mutex. The callback takes *mutex alone,
                    // so the two locks are never taken in the opposite order.
                    std::lock_guard stopLock(m_mutex);
                    if (m_stopping)
                        return {true, {}};
                }
                done->wait_for(lock, std::chrono::milliseconds(20));
            }
            response = **result;
        }
        // A failure or a non-200 status falls back to a stale stored answer when there is one.
        if (response.failed || response.status != 200)
            return stored ? NominatimGeocoder::parseAnswer(stored->body) : ReverseGeocoder::Answer{true, {}};
        ReverseGeocoder::Answer answer = NominatimGeocoder::parseAnswer(response.body);
        // Only answers that parsed without failing are stored, and an empty "error" answer is
        // among them. The now read before the gate wait serves as the fetch time.
        if (!answer.failed && m_options.cache) {
            MapDiskCache::Item item;
            item.body = storedAnswer(answer);
            item.fetchedMs = now;
            item.expiresMs = now + kAnswerLifetimeMs;
            m_options.cache->put(key, item);
        }
        return answer;
    }

    const NominatimGeocoder::Options m_options;
    std::unique_ptr<MapHttpClient> m_http;
    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    // A thread of its own by design: it paces the service's requests for the geocoder's life.
    std::thread m_worker;
};

QString NominatimGeocoder::openStreetMapBaseUrl()
{
    return QStringLiteral("https://nominatim.openstreetmap.org");
}

bool NominatimGeocoder::isUsableBaseUrl(const QString &baseUrl)
{
    const QUrl url(baseUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

NominatimGeocoder::NominatimGeocoder(Options options)
    : m_service(std::make_shared<NominatimService>(std::move(options)))
{
}

NominatimGeocoder::NominatimGeocoder(std::shared_ptr<NominatimService> service)
    : m_service(std::move(service))
{
}

NominatimGeocoder::~NominatimGeocoder() = default;

int NominatimGeocoder::networkRequests() const
{
    return m_service->requests();
}

void NominatimGeocoder::reverseGeocode(const GeoCoordinate &position, Completion completion)
{
    if (!completion)
        return;
    // QPointer: when the asking thread's dispatcher is gone before the answer, the completion is
    // dropped.
    QPointer<QAbstractEventDispatcher> dispatcher = QAbstractEventDispatcher::instance();
    // A thread without a dispatcher gets its completion directly on the worker.
    const bool viaLoop = dispatcher != nullptr;
    m_service->add({position, [dispatcher, viaLoop, completion](ReverseGeocoder::Answer answer) {
                        if (!viaLoop) {
                            completion(std::move(answer));
                            return;
                        }
                        // The queued call runs the completion on the dispatcher's own thread.
                        if (QAbstractEventDispatcher *d = dispatcher.data())
                            QMetaObject::invokeMethod(
                                d, handover::carry([completion, answer] { completion(answer); }),
                                Qt::QueuedConnection);
                    }});
}

ReverseGeocoder::Answer NominatimGeocoder::parseAnswer(const QByteArray &json)
{
    // Exceptions are off, so bad bytes give a discarded value instead of throwing.
    const nlohmann::json j =
        nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return {true, {}};
    // An answer with an error has no address: an empty list, not a failure.
    if (j.contains("error"))
        return {};
    const auto address = j.find("address");
    if (address == j.end() || !address->is_object())
        return {};
    Placemark placemark;
    placemark.thoroughfare =
        firstAddressPart(*address, {"road", "pedestrian", "footway", "cycleway", "path"});
    placemark.locality = firstAddressPart(*address, {"city", "town", "village"});
    return {false, {placemark}};
}

QString NominatimGeocoder::positionKey(const GeoCoordinate &position)
{
    // Four decimals are about 11 m of latitude. For example, (10.123456, −20.98761) becomes
    // "10.1235_-20.9876".
    return QString::number(position.latitude, 'f', 4) + QLatin1Char('_') +
           QString::number(position.longitude, 'f', 4);
}
