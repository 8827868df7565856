#include "platform/map/MapHttpClient.h"

#include "platform/TsanHandOver.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <deque>

namespace
{
// What Qt may hold of an answer before this side reads it.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Whether an answer with this error arrived whole: an HTTP status of any kind did, while an
// answer cut off by the network, a stall, an abort or a broken transfer encoding did not (a
// picture cut short can still decode, and must not be kept as if it had been served).
bool answeredWhole(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return true;
    const int code = int(error);
    const bool network = code < 200;                 // connection, timeout, cancel, redirects, proxy
    const bool protocol = code >= 300 && code < 400; // a malformed answer
    return !network && !protocol;
}
} // namespace

// Lives on the client's thread; every member runs there.
class MapHttpWorker : public QObject
{
  public:
    MapHttpWorker(MapHttpClient::Options options, std::atomic<int> &started,
                  std::atomic<int64_t> &largestHeld)
        : m_options(std::move(options)), m_started(started), m_largestHeld(largestHeld)
    {
    }

    void enqueue(MapHttpClient::Request request, MapHttpClient::Done done)
    {
        if (m_closed) {
            MapHttpClient::Response failed;
            failed.error = QStringLiteral("closed");
            done(std::move(failed));
            return;
        }
        m_queue.push_back({std::move(request), std::move(done)});
        pump();
    }

    void close()
    {
        m_closed = true;
        for (auto &[request, done] : m_queue) {
            MapHttpClient::Response failed;
            failed.error = QStringLiteral("closed");
            done(std::move(failed));
        }
        m_queue.clear();
        const auto replies = m_running;
        for (QNetworkReply *reply : replies)
            reply->abort(); // finished() runs now and answers its request
        delete m_manager;
        m_manager = nullptr;
    }

  private:
    struct Pending {
        MapHttpClient::Request request;
        MapHttpClient::Done done;
    };

    void pump()
    {
        if (!m_manager) {
            m_manager = new QNetworkAccessManager(this);
            m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        while (!m_closed && !m_queue.empty() &&
               int(m_running.size()) < std::max(1, m_options.maxConnections)) {
            Pending next = std::move(m_queue.front());
            m_queue.pop_front();
            start(std::move(next));
        }
    }

    void start(Pending pending)
    {
        QNetworkRequest request(pending.request.url);
        request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
        request.setRawHeader("Accept", "*/*");
        if (!pending.request.ifNoneMatch.isEmpty())
            request.setRawHeader("If-None-Match", pending.request.ifNoneMatch);
        if (!pending.request.ifModifiedSince.isEmpty())
            request.setRawHeader("If-Modified-Since", pending.request.ifModifiedSince);
        request.setMaximumRedirectsAllowed(m_options.maxRedirects);
        request.setTransferTimeout(m_options.stallTimeoutMs);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        ++m_started;
        QNetworkReply *reply = m_manager->get(request);
        // Unbounded by default, Qt reads whatever the server sends into memory and, while the
        // data comes faster than this thread takes it, merges its notices into one: an answer
        // that never ends could fill the memory before a single readyRead arrived here. Bounded,
        // Qt stops reading the socket until this side has taken what it holds.
        reply->setReadBufferSize(kReadBufferBytes);
        m_running.push_back(reply);
        auto body = std::make_shared<QByteArray>();
        auto tooLarge = std::make_shared<bool>(false);
        const int64_t limit = m_options.maxBodyBytes;
        auto check = [this, reply, body, tooLarge, limit] {
            const int64_t held = int64_t(body->size()) + reply->bytesAvailable();
            int64_t seen = m_largestHeld.load();
            while (held > seen && !m_largestHeld.compare_exchange_weak(seen, held)) {
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if ((length.isValid() && length.toLongLong() > limit) ||
                body->size() + reply->bytesAvailable() > limit) {
                *tooLarge = true;
                reply->abort();
                return;
            }
            body->append(reply->readAll());
        };
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
            // Qt's transfer thread drops a new bound that reaches it before its own reply exists;
            // by the time the headers are here it does.
            reply->setReadBufferSize(kReadBufferBytes);
            check();
        });
        connect(reply, &QNetworkReply::readyRead, reply, check);
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, body, tooLarge, done = std::move(pending.done)]() mutable {
                    MapHttpClient::Response response;
                    if (!*tooLarge && reply->isOpen())
                        body->append(reply->readAll());
                    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    // Qt at times reports an answer whose server hung up before the length it
                    // declared as finished without an error: the length tells. (A compressed
                    // answer declares its compressed length; Qt hands over the expanded body.)
                    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
                    const bool cutShort = !*tooLarge && declared.isValid() &&
                                          !reply->hasRawHeader("Content-Encoding") &&
                                          body->size() < declared.toLongLong();
                    const bool httpAnswer =
                        response.status > 0 && answeredWhole(reply->error()) && !cutShort;
                    response.failed = *tooLarge || !httpAnswer;
                    response.error = *tooLarge ? QStringLiteral("answer too large")
                                     : cutShort  ? QStringLiteral("answer cut short")
                                                 : reply->errorString();
                    if (!response.failed) {
                        response.body = std::move(*body);
                        response.etag = reply->rawHeader("ETag");
                        response.lastModified = reply->rawHeader("Last-Modified");
                        response.cacheControl = reply->rawHeader("Cache-Control");
                        response.expires = reply->rawHeader("Expires");
                        response.date = reply->rawHeader("Date");
                    }
                    m_running.erase(std::remove(m_running.begin(), m_running.end(), reply), m_running.end());
                    reply->deleteLater();
                    done(std::move(response));
                    if (!m_closed)
                        pump();
                });
    }

    MapHttpClient::Options m_options;
    std::atomic<int> &m_started;
    std::atomic<int64_t> &m_largestHeld;
    QNetworkAccessManager *m_manager = nullptr;
    std::deque<Pending> m_queue;
    std::vector<QNetworkReply *> m_running;
    bool m_closed = false;
};

MapHttpClient::MapHttpClient(Options options)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("map-http"));
    m_worker = new MapHttpWorker(std::move(options), m_started, m_largestHeld);
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

MapHttpClient::~MapHttpClient()
{
    handover::callBlocking(m_worker, [w = m_worker] { w->close(); });
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void MapHttpClient::get(Request request, Done done)
{
    QMetaObject::invokeMethod(
        m_worker,
        handover::carry([w = m_worker, request = std::move(request), done = std::move(done)]() mutable {
            w->enqueue(std::move(request), std::move(done));
        }),
        Qt::QueuedConnection);
}

QByteArray MapHttpClient::userAgent(const QString &version)
{
    const QString v = version.isEmpty() ? QStringLiteral("dev") : version;
    return QStringLiteral("Vantorel-Pro/%1 (+desktop dashcam footage viewer; maps)").arg(v).toUtf8();
}

namespace
{
std::optional<int64_t> httpDateMs(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
    const QDateTime t = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()).chopped(4),
                                                QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    QDateTime utc = t;
    utc.setTimeSpec(Qt::UTC);
    return utc.toMSecsSinceEpoch();
}
} // namespace

int64_t MapHttpClient::freshUntilMs(int64_t nowMs, const QByteArray &cacheControl, const QByteArray &expires,
                                    const QByteArray &date, int64_t minimumMs)
{
    int64_t lifetime = 0;
    static const QRegularExpression maxAge(QStringLiteral("(?:^|[,\\s])max-age\\s*=\\s*\"?(\\d{1,12})"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = maxAge.match(QString::fromLatin1(cacheControl));
    if (match.hasMatch()) {
        lifetime = match.captured(1).toLongLong() * 1000;
    } else if (const auto until = httpDateMs(expires)) {
        const int64_t base = httpDateMs(date).value_or(nowMs);
        lifetime = *until - base;
    }
    lifetime = std::clamp<int64_t>(lifetime, minimumMs, 366LL * 24 * 3600 * 1000);
    return nowMs + lifetime;
}
