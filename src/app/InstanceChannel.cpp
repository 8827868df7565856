/*
 * Implements both ends of the single-instance channel. A later start calls handOver: messages()
 * splits its folders into JSON lines, and each line goes over its own blocking Unix socket
 * connection, checked to belong to the same user, answered by "ok\n" within one shared deadline.
 * The first start's InstanceServer takes a lock file with claim(), then listen() replaces any
 * leftover socket and accept() admits connections by peer user id and count. Each admitted
 * connection gets one line decoded, emits foldersReceived, and is answered and closed. A repeating
 * timer on the Scheduler drops connections silent for kIdleMs.
 */
#include "app/InstanceChannel.h"

#include "platform/Json.h"
#include "platform/NativeArguments.h"
#include "platform/Scheduler.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using instancechannel::kMaxMessageBytes;

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll's timeout, clamped at 0 so a passed deadline polls once without
// waiting.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // EINTR retries with only the time still left, so a signal neither ends the wait early nor
    // extends it.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0)
            return (p.revents & events) != 0 || (p.revents & POLLHUP && events == POLLIN);
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// Closes the descriptor on every return path of the sender.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The user id of the process at the other end of a connected local socket, or -1.
long long peerUid(qintptr socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // A failed or short answer gives -1, which no user id from geteuid equals.
    if (::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    return cred.uid;
}

} // namespace

QString instancechannel::defaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return base + QStringLiteral("/vantorel-pro");
}

bool instancechannel::prepareDirectory(const QString &directory, QString *error)
{
    const QByteArray path = QFile::encodeName(directory);
    // EEXIST is accepted so later starts reuse the folder; the checks below then decide whether it
    // may be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error =
            QStringLiteral("cannot make %1: %2").arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {
    };
    // lstat does not follow a symlink, so a link at this path fails the folder test.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 is not a folder").arg(directory);
        return false;
    }
    // Another user's folder (or one others can enter) could hold a listener of theirs.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 belongs to another user or is open to others").arg(directory);
        return false;
    }
    return true;
}

QString instancechannel::defaultName()
{
    const QString config =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    // Each settings folder hashes to its own lock and socket name; only the first 16 hex
    // characters of the digest are kept.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(config), QCryptographicHash::Sha256);
    return QStringLiteral("instance-") + QString::fromLatin1(digest.toHex().left(16));
}

QString instancechannel::socketPath(const QString &directory, const QString &name)
{
    return directory + QLatin1Char('/') + name;
}

namespace
{
// One folder as the message holds it (a JSON string of its stored text).
std::string encodedFolder(const QString &folder)
{
    // Dumped the same way as each element in encode(), so the sizes measured here add up to the
    // line it builds.
    return Json(nativearguments::toStored(folder).toStdString())
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}
} // namespace

std::optional<QList<QByteArray>> instancechannel::messages(const QStringList &folders, QString *tooLong)
{
    // {"folders":[A,B]} and a newline.
    const qsizetype frame = qsizetype(std::strlen("{\"folders\":[]}\n"));
    QList<QByteArray> lines;
    QStringList chunk;
    qsizetype size = frame;
    for (const QString &folder : folders) {
        const qsizetype item = qsizetype(encodedFolder(folder).size());
        // A folder that cannot fit even alone aborts everything: nothing is returned, so no part
        // of the list is sent.
        if (frame + item > kMaxMessageBytes) {
            if (tooLong)
                *tooLong = folder;
            return std::nullopt;
        }
        // One extra byte for the comma before every element after the first. Example: items of 10
        // and 20 bytes give 15+10=25, then 25+20+1=46.
        const qsizetype grown = size + item + (chunk.isEmpty() ? 0 : 1);
        // When this folder would overflow the line, the chunk so far is flushed and a new line
        // starts with this folder alone.
        if (grown > kMaxMessageBytes) {
            lines.append(encode(chunk));
            chunk.clear();
            size = frame + item;
        } else {
            size = grown;
        }
        chunk.append(folder);
    }
    // An empty folder list still yields one line with an empty array.
    if (!chunk.isEmpty() || lines.isEmpty())
        lines.append(encode(chunk));
    return lines;
}

QByteArray instancechannel::encode(const QStringList &folders)
{
    Json list = Json::array();
    // As stored text, so a folder whose name is not UTF-8 reaches the other process as its bytes
    // (this process's own way of opening it means nothing there).
    for (const QString &f : folders)
        list.push_back(nativearguments::toStored(f).toStdString());
    return QByteArray::fromStdString(
               Json{{"folders", list}}.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           '\n';
}

bool instancechannel::decode(const QByteArray &line, QStringList *folders)
{
    // Parses without exceptions; a bad line gives a discarded value, which is_object rejects.
    const Json doc = Json::parse(line.toStdString(), nullptr, false);
    if (!doc.is_object() || !doc.contains("folders") || !doc["folders"].is_array())
        return false;
    QStringList out;
    for (const Json &f : doc["folders"]) {
        // One bad element rejects the whole line, and `folders` is left untouched on every false.
        if (!f.is_string())
            return false;
        const QString path = nativearguments::fromStored(QString::fromStdString(f.get<std::string>()));
        // Only absolute paths: the sender made them absolute against its own working folder.
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
            return false;
        out.append(path);
    }
    *folders = out;
    return true;
}

namespace
{
// Sends one message over a connection of its own and waits for its answer.
instancechannel::Delivery sendMessage(const QString &socketPath, const QByteArray &message,
                                      Clock::time_point deadline)
{
    using instancechannel::Delivery;
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero (the zeroed address supplies it), so a path of
    // its full size is refused.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return Delivery::failed;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0)
        return Delivery::failed;
    if (::connect(s.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return (errno == ENOENT || errno == ECONNREFUSED) ? Delivery::noListener : Delivery::failed;
    // The listener must be ours too: a socket someone else placed gets nothing.
    if (peerUid(s.fd) != ::geteuid())
        return Delivery::failed;
    ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);

    qsizetype sent = 0;
    while (sent < message.size()) {
        if (!waitFor(s.fd, POLLOUT, deadline))
            return Delivery::failed;
        const ssize_t n =
            ::send(s.fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return Delivery::failed;
        if (n > 0)
            sent += n;
    }
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!waitFor(s.fd, POLLIN, deadline))
            return Delivery::failed;
        char buffer[64];
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return Delivery::failed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Delivery::failed;
        }
        reply.append(buffer, n);
        // A peer that sends more than 64 bytes without a newline fails rather than growing the
        // buffer.
        if (reply.size() > 64)
            return Delivery::failed;
    }
    // Anything but exactly "ok\n", including bytes after it in the same read, counts as failed.
    return reply == "ok\n" ? Delivery::delivered : Delivery::failed;
}
} // namespace

instancechannel::Delivery instancechannel::handOver(const QString &socketPath, const QStringList &folders,
                                                    int timeoutMs, QString *tooLong)
{
    // One deadline for every message: timeoutMs bounds the whole hand-over, not each connection.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::optional<QList<QByteArray>> lines = messages(folders, tooLong);
    if (!lines)
        return Delivery::tooLong;
    // Stops at the first line not delivered and returns its result; lines sent before it have
    // already been taken.
    for (const QByteArray &line : *lines)
        if (const Delivery delivery = sendMessage(socketPath, line, deadline);
            delivery != Delivery::delivered)
            return delivery;
    return Delivery::delivered;
}

// The allowed user starts as this process's effective user, and the idle sweep runs on the same
// scheduler.
InstanceServer::InstanceServer(Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_allowedUid(::geteuid()), m_scheduler(scheduler), m_idleSweep(scheduler)
{
}

InstanceServer::~InstanceServer()
{
    // The socket goes before the lock: a start that takes the lock next finds no stale listener.
    stopListening();
}

void InstanceServer::stopListening()
{
    // Deleting the server closes the listener; connections accepted earlier are children of this
    // object and stay open.
    delete m_server;
    m_server = nullptr;
}

void InstanceServer::forget(QLocalSocket *socket)
{
    m_lastHeard.remove(socket);
    // The sweep stops once no connection is left; accept() starts it again.
    if (m_lastHeard.isEmpty())
        m_idleSweep.stop();
}

qint64 InstanceServer::nowMs() const
{
    // Scheduler time in seconds, rounded to whole milliseconds.
    return std::llround(m_scheduler.nowSeconds() * 1000);
}

void InstanceServer::dropIdleConnections()
{
    const qint64 now = nowMs();
    // Collected first, then closed, because forget() removes entries from the hash being iterated.
    QList<QLocalSocket *> idle;
    for (auto it = m_lastHeard.cbegin(); it != m_lastHeard.cend(); ++it)
        if (now - it.value() >= instancechannel::kIdleMs)
            idle.append(it.key());
    for (QLocalSocket *socket : std::as_const(idle)) {
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }
}

bool InstanceServer::claim(const QString &directory, const QString &name)
{
    auto lock =
        std::make_unique<QLockFile>(instancechannel::socketPath(directory, name) + QStringLiteral(".lock"));
    // Stale only when the holder has ended (its process id is checked), never by age.
    lock->setStaleLockTime(0);
    // Returns at once; false means a live process holds the lock.
    if (!lock->tryLock(0))
        return false;
    // Set only on success, so listen() refuses to run without the lock.
    m_directory = directory;
    m_name = name;
    m_lock = std::move(lock);
    return true;
}

bool InstanceServer::listen(QString *error)
{
    if (!m_lock) {
        *error = QStringLiteral("the instance lock is not held");
        return false;
    }
    const QString path = instancechannel::socketPath(m_directory, m_name);
    // Holding the lock, any socket there is a dead process's.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // The socket file is limited to this user; each connection's peer id is still checked in
    // accept().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        *error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
    return true;
}

void InstanceServer::accept()
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Self-deletion on disconnect, whether the socket is admitted or dropped below.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only so many at once, each for a few seconds of silence at most: connections that
        // never send a message hold nothing for long.
        if (peerUid(socket->socketDescriptor()) != m_allowedUid ||
            m_lastHeard.size() >= instancechannel::kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The connection counts as heard now, so its idle time starts at acceptance.
        m_lastHeard.insert(socket, nowMs());
        if (!m_idleSweep.isRunning())
            m_idleSweep.start(1.0, [this] { dropIdleConnections(); });
        // Destruction by any route removes the socket from the table, so the sweep does not reach
        // a deleted socket.
        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        auto read = [this, socket] {
            // Once answered, later bytes are ignored: only the first line of a connection is used.
            if (socket->property("vpAnswered").toBool())
                return;
            if (m_lastHeard.contains(socket))
                m_lastHeard[socket] = nowMs();
            // Looks at most one byte past the limit: a newline within that span means a whole line
            // of allowed size.
            const qint64 newline = socket->peek(kMaxMessageBytes + 1).indexOf('\n');
            if (newline < 0) {
                // No newline yet: wait for more, unless the buffer already holds more than one
                // message may, then cut the sender off.
                if (socket->bytesAvailable() > kMaxMessageBytes) {
                    forget(socket);
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            // Reads the line with its newline, then drops the newline before decoding.
            const QByteArray line = socket->read(newline + 1).chopped(1);
            QStringList folders;
            if (!instancechannel::decode(line, &folders)) {
                forget(socket);
                socket->abort();
                socket->deleteLater();
                return;
            }
            forget(socket); // answered: it closes now
            // Marked before the signal, so any further readyRead returns at once.
            socket->setProperty("vpAnswered", true);
            emit foldersReceived(folders);
            // The answer is written after emitting, so the sender sees "ok" only once the folders
            // have been passed on.
            socket->write("ok\n");
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Data buffered before readyRead was connected may raise no new signal, so it is read now.
        if (socket->bytesAvailable() > 0)
            read();
    }
}
