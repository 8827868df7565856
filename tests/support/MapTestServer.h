#pragma once

// A small HTTP/1.1 server on the loopback address for tests of the program's web clients: it
// stands in for a tile server, an address service or a key service. Runs on a thread of its own
// (the tests block while the program's clients talk to it), answers with what the test's handler
// returns, keeps connections alive as real servers do, and counts what it saw: requests per path,
// requests at once, connections at once, request headers and bodies. Never listens beyond
// 127.0.0.1; stops with the object.

#include "platform/TsanHandOver.h"
#include "platform/map/MapDiskCache.h"
#include "platform/map/MapTileProvider.h"

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

class MapTestServer
{
  public:
    struct Request {
        QByteArray method;
        QByteArray path;                       // with the query
        QHash<QByteArray, QByteArray> headers; // names lower case
        QByteArray body;                       // as long as its Content-Length says
    };
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        qint64 endlessBytes = 0;     // send this many bytes of filler instead of the body, no length
        bool chunkedForever = false; // chunked filler that never ends, as fast as the client takes it
        qint64 cutAfterBytes = -1;   // declare the body's length, send this much of it and hang up
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit MapTestServer(Handler handler) : m_handler(std::move(handler))
    {
        m_thread.start();
        m_server = new QTcpServer;
        m_server->moveToThread(&m_thread);
        handover::callBlocking(m_server, [this] {
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
        });
    }

    ~MapTestServer()
    {
        handover::callBlocking(m_server, [this] {
            for (QTcpSocket *s : m_server->findChildren<QTcpSocket *>())
                s->abort();
            delete m_server;
        });
        m_thread.quit();
        m_thread.wait();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString tileTemplate() const { return base() + QStringLiteral("/tiles/{z}/{x}/{y}.png"); }

    void setHandler(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

    // While held, every answer (after its own delay) waits until release() sends them all, so a
    // test can look at what a client does while its server has not answered, however busy the
    // machine. Answers still waiting when the server stops are dropped with their connections.
    void hold() { m_held = true; }
    void release()
    {
        handover::callBlocking(m_server, [this] {
            m_held = false;
            std::vector<std::pair<QPointer<QTcpSocket>, Reply>> parked;
            parked.swap(m_parked);
            for (auto &[socket, reply] : parked) {
                --m_inFlight;
                if (socket)
                    send(socket, reply);
            }
        });
    }

    int requests() const { return m_requests.load(); }
    // Bytes of answer bodies the clients' connections have taken so far (handed to the socket).
    qint64 bodyBytesSent() const { return m_bodyBytesSent.load(); }
    int maxInFlight() const { return m_maxInFlight.load(); }
    int maxConnections() const { return m_maxConnections.load(); }
    std::vector<Request> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::vector<qint64> requestTimesMs() const
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

    // A tile picture whose colour encodes its numbers, with a white "road" across its middle.
    static QImage tileImage(int z, int x, int y)
    {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor(40 + (x * 37) % 200, 40 + (y * 53) % 200, 40 + (z * 11) % 200));
        QPainter painter(&image);
        painter.fillRect(QRect(0, 120, 256, 16), Qt::white);
        return image;
    }
    static QByteArray png(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Serves "/tiles/z/x/y.png" with the picture `tile` draws for it, cacheable for a week, each
    // reply `delayMs` late; 404 for any other path.
    static Handler weekLongTiles(std::function<QImage(int, int, int)> tile = tileImage, int delayMs = 0)
    {
        return [tile = std::move(tile), delayMs](const Request &request) {
            Reply reply;
            reply.delayMs = delayMs;
            int z, x, y;
            if (!tileNumbers(request.path, z, x, y)) {
                reply.status = 404;
                return reply;
            }
            reply.headers = {{"Cache-Control", "max-age=604800"}};
            reply.body = png(tile(z, x, y));
            return reply;
        };
    }
    // A provider that fetches this server's tiles online into a disk cache at `cacheFolder`.
    std::shared_ptr<MapTileProvider> onlineProvider(const QString &cacheFolder, const char *userAgent) const
    {
        MapTileProvider::Options options;
        options.source = {MapTileSource::Kind::online, tileTemplate()};
        options.online = true;
        options.cache = std::make_shared<MapDiskCache>(cacheFolder);
        options.userAgent = userAgent;
        return MapTileProvider::create(options);
    }
    // "/tiles/z/x/y.png" -> z, x, y; false for any other path.
    static bool tileNumbers(const QByteArray &path, int &z, int &x, int &y)
    {
        const QList<QByteArray> parts = path.split('/');
        if (parts.size() != 5 || parts[1] != "tiles" || !parts[4].endsWith(".png"))
            return false;
        bool a = false, b = false, c = false;
        z = parts[2].toInt(&a);
        x = parts[3].toInt(&b);
        y = parts[4].chopped(4).toInt(&c);
        return a && b && c;
    }

  private:
    void accept()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(m_server);
            const int open = ++m_open;
            bump(m_maxConnections, open);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                --m_open;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                for (;;) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    const qsizetype length = contentLength(head);
                    if (buffer->size() < end + 4 + length)
                        return; // the body is still coming
                    const QByteArray body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    handle(socket, head, body);
                }
            });
        }
    }

    static qsizetype contentLength(const QByteArray &head)
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                return std::max<qsizetype>(0, line.mid(colon + 1).trimmed().toLongLong());
        }
        return 0;
    }

    void handle(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
    {
        const QList<QByteArray> lines = head.split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        request.body = body;
        for (int i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        ++m_requests;
        const int inFlight = ++m_inFlight;
        bump(m_maxInFlight, inFlight);
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(request);
            m_times.push_back(m_clock.elapsed());
            handler = m_handler;
        }
        const Reply reply = handler(request);
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, socket, [this, guard, reply] {
            if (m_held) {
                m_parked.emplace_back(guard, reply);
                return;
            }
            --m_inFlight;
            if (!guard)
                return;
            send(guard, reply);
        });
    }

    void send(QTcpSocket *socket, const Reply &reply)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        for (const auto &[name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        if (reply.chunkedForever) {
            out += "Transfer-Encoding: chunked\r\n\r\n";
            socket->write(out);
            const QByteArray chunk =
                QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
            auto more = [this, socket, chunk] {
                // As fast as the client reads: the operating system's buffers fill, the socket's
                // own stays small, and the server stops only when the client leaves.
                while (socket->bytesToWrite() < 256 * 1024 &&
                       socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(chunk);
                    m_bodyBytesSent += 64 * 1024;
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return;
        }
        if (reply.cutAfterBytes >= 0) {
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
            socket->write(out + reply.body.left(reply.cutAfterBytes));
            m_bodyBytesSent += std::min<qint64>(reply.cutAfterBytes, reply.body.size());
            socket->disconnectFromHost();
            return;
        }
        if (reply.endlessBytes > 0) {
            out += "Connection: close\r\n\r\n";
            socket->write(out);
            auto left = std::make_shared<qint64>(reply.endlessBytes);
            auto more = [socket, left] {
                // Keeps a little in the socket's buffer at a time; stops when the client leaves.
                while (*left > 0 && socket->bytesToWrite() < 256 * 1024 &&
                       socket->state() == QAbstractSocket::ConnectedState) {
                    const qint64 n = std::min<qint64>(*left, 64 * 1024);
                    socket->write(QByteArray(int(n), 'x'));
                    *left -= n;
                }
                if (*left <= 0)
                    socket->disconnectFromHost();
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return;
        }
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        socket->write(out + reply.body);
    }

    static void bump(std::atomic<int> &peak, int value)
    {
        int seen = peak.load();
        while (value > seen && !peak.compare_exchange_weak(seen, value)) {
        }
    }

    Handler m_handler; // guarded by m_mutex after construction
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex; // guards m_handler, m_seen, m_times
    std::vector<Request> m_seen;
    std::vector<qint64> m_times;
    struct Clock {
        Clock() { start = std::chrono::steady_clock::now(); }
        qint64 elapsed() const
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         start)
                .count();
        }
        std::chrono::steady_clock::time_point start;
    } m_clock;
    std::atomic<bool> m_held{false};
    std::vector<std::pair<QPointer<QTcpSocket>, Reply>> m_parked; // on the server's thread
    std::atomic<int> m_requests{0};
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
    std::atomic<int> m_open{0};
    std::atomic<int> m_maxConnections{0};
    std::atomic<qint64> m_bodyBytesSent{0};
};
