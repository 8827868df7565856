#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QThread;
class MapHttpWorker;

// Plain GET requests to one map service (tiles or addresses) on a thread of its own, within the
// limits such public services set: a User-Agent that names the program, at most
// `maxConnections` requests under way at once (the rest wait in order), a bounded answer (a
// larger body is abandoned), a few redirects at most, a stall limit. Nothing runs on the caller's
// thread.
//
// Thread-safe. `done` runs on the client's own thread, exactly once per request (also when the
// client is destroyed first: then as a failure, before the destructor returns); it must not
// destroy the client.
class MapHttpClient
{
  public:
    struct Options {
        QByteArray userAgent;
        int maxConnections = 2;
        int64_t maxBodyBytes = 4 * 1024 * 1024;
        int stallTimeoutMs = 15000;
        int maxRedirects = 3;
    };
    struct Request {
        QUrl url;
        QByteArray ifNoneMatch; // validators of a stored copy (conditional request)
        QByteArray ifModifiedSince;
    };
    struct Response {
        bool failed = true; // no whole HTTP answer: none, cut short, too large, too many redirects, aborted
        int status = 0;
        QByteArray body;
        QByteArray etag;
        QByteArray lastModified;
        QByteArray cacheControl;
        QByteArray expires;
        QByteArray date;
        QString error;
    };
    using Done = std::function<void(Response)>;

    explicit MapHttpClient(Options options);
    ~MapHttpClient();
    MapHttpClient(const MapHttpClient &) = delete;
    MapHttpClient &operator=(const MapHttpClient &) = delete;

    void get(Request request, Done done);
    // Requests handed to the network so far.
    int requestsStarted() const { return m_started.load(); }
    // The most bytes of one answer held in memory at once so far (what was read of its body and
    // what Qt had buffered besides), however large the answer was.
    int64_t largestAnswerHeld() const { return m_largestHeld.load(); }

    // The program's User-Agent: "Vantorel-Pro/VERSION (+desktop map viewer)".
    static QByteArray userAgent(const QString &version);

    // Until when a stored answer may be used without asking again: its HTTP lifetime
    // (Cache-Control max-age, else Expires − Date), never less than `minimumMs`.
    static int64_t freshUntilMs(int64_t nowMs, const QByteArray &cacheControl, const QByteArray &expires,
                                const QByteArray &date, int64_t minimumMs);

  private:
    std::atomic<int> m_started{0};
    std::atomic<int64_t> m_largestHeld{0};
    QThread *m_thread = nullptr;
    MapHttpWorker *m_worker = nullptr;
};
