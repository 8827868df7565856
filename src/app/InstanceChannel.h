#pragma once

#include "platform/RepeatingTimer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class Scheduler;

// One running program per user and settings folder. The first start holds a lock file and listens
// on a local socket, both in a folder only the user can enter ($XDG_RUNTIME_DIR/vantorel-pro); a
// later start hands its folders to it over the socket and ends, so two library windows of two
// processes never write the same settings, sidecars and reels. A program started with settings
// of its own (another XDG_CONFIG_HOME, as scripts/run.sh does) writes other files and is a
// program of its own.
//
// A local socket rather than D-Bus: it works without a session bus (a terminal over ssh, a CI
// machine, a minimal desktop), and the listener checks each peer's user id from the kernel
// (SO_PEERCRED), so only the same user can hand folders over, whatever the folder's mode.
//
// Wire format: one line of JSON, {"folders":[…]}, answered by "ok\n" once the folders are taken;
// a line holds at most kMaxMessageBytes (a longer list goes as several, one connection each).
// Paths travel as stored text (nativearguments::toStored), so a folder whose name is not UTF-8
// arrives as itself. A connection that sends nothing for kIdleMs is closed, and no more than
// kMaxConnections are open at once.
namespace instancechannel
{

// $XDG_RUNTIME_DIR/vantorel-pro, or Qt's runtime location when the variable is unset.
QString defaultDirectory();
// Makes `directory` (mode 0700) and checks that it is a real folder of this user that no one else
// can enter; false with the reason otherwise.
bool prepareDirectory(const QString &directory, QString *error);
// The name of the lock and socket for the settings folder in use ($XDG_CONFIG_HOME or
// ~/.config): "instance-" and a digest of its path.
QString defaultName();
QString socketPath(const QString &directory, const QString &name = QStringLiteral("instance"));

constexpr qsizetype kMaxMessageBytes = 1 << 20;
constexpr int kIdleMs = 5000;
constexpr int kMaxConnections = 64;

QByteArray encode(const QStringList &folders);
// The lines that carry `folders`, in order, each within kMaxMessageBytes (one line for none);
// nothing when a single folder does not fit in a line, and `tooLong` names it.
std::optional<QList<QByteArray>> messages(const QStringList &folders, QString *tooLong = nullptr);
// The folders of one message line; false for anything else (not JSON, wrong types).
bool decode(const QByteArray &line, QStringList *folders);

enum class Delivery {
    delivered,  // the running program took the folders
    noListener, // nothing listens (not started yet, or gone)
    failed,     // it listens but did not take them in time, or refused us
    tooLong,    // a folder's path is longer than a message holds (nothing was sent)
};
// Hands `folders` to the program listening at `socketPath` (in several messages when they do not
// fit in one), waiting at most `timeoutMs` in all. Plain blocking socket calls: usable before any
// application object exists and from any thread. With tooLong, `tooLong` names the folder.
Delivery handOver(const QString &socketPath, const QStringList &folders, int timeoutMs,
                  QString *tooLong = nullptr);

} // namespace instancechannel

// The first start's side: the lock and the listener. GUI thread (the listener's signals arrive
// on the thread that called listen()). Connections are timed on the scheduler, which must outlive
// the server.
class InstanceServer : public QObject
{
    Q_OBJECT

  public:
    explicit InstanceServer(Scheduler &scheduler, QObject *parent = nullptr);
    ~InstanceServer() override;

    // Takes the lock of `directory` without waiting: true when this process is the first start
    // (a lock left by a process that has ended is taken over). The lock is held until this object
    // goes.
    bool claim(const QString &directory, const QString &name = QStringLiteral("instance"));
    // Listens on the directory's socket (a socket left behind by an ended process is replaced).
    // Call after claim() succeeded and once an application object exists.
    bool listen(QString *error);
    // Stops listening (before the application object goes); the lock stays until destruction.
    void stopListening();
    // The only user whose processes may hand folders over; this process's user by default.
    void setAllowedUser(uid_t uid) { m_allowedUid = uid; }
    // The connections open now.
    int connectionCount() const { return int(m_lastHeard.size()); }

  signals:
    // A later start's folders (possibly none: it asks for the window to come forward).
    void foldersReceived(const QStringList &folders);

  private:
    void accept();
    void forget(QLocalSocket *socket);
    // Closes the connections that sent nothing for kIdleMs; runs every second while any is open.
    void dropIdleConnections();
    qint64 nowMs() const;

    QString m_directory;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    uid_t m_allowedUid;
    Scheduler &m_scheduler;
    QHash<QLocalSocket *, qint64> m_lastHeard; // each open connection: when it last sent bytes (nowMs)
    RepeatingTimer m_idleSweep;
};
