// One program per user: a later start hands its folders to the first over the local socket, and
// only a process of the same user can.

#include "app/InstanceChannel.h"
#include "platform/NativeArguments.h"
#include "platform/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace instance_channel_test
{

using instancechannel::Delivery;

// Runs the GUI thread's events until the hand-over (on a thread of its own, as a second process
// would block on it) has an answer.
Delivery handOverWhileServing(const QString &socket, const QStringList &folders)
{
    auto result = std::async(std::launch::async,
                             [socket, folders] { return instancechannel::handOver(socket, folders, 60000); });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return result.get();
}

struct Channel {
    QTemporaryDir tmp;
    QString dir = tmp.path() + "/vantorel-pro";
    Channel()
    {
        QString error;
        EXPECT_TRUE(instancechannel::prepareDirectory(dir, &error)) << error.toStdString();
    }
    QString socket() const { return instancechannel::socketPath(dir); }
};

TEST(InstanceChannel, ASecondStartHandsItsFoldersToTheFirstAndCannotClaimTheLock)
{
    Channel c;
    InstanceServer first(Scheduler::qt());
    ASSERT_TRUE(first.claim(c.dir));
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    QList<QStringList> received;
    QObject::connect(&first, &InstanceServer::foldersReceived,
                     [&](const QStringList &f) { received.append(f); });

    InstanceServer second(Scheduler::qt());
    EXPECT_FALSE(second.claim(c.dir));
    const QStringList folders{"/media/ana/CAM/TeslaCam", "/home/ana/Sören's clips/2024-05-01_10-00-00"};
    EXPECT_EQ(handOverWhileServing(c.socket(), folders), Delivery::delivered);
    EXPECT_EQ(handOverWhileServing(c.socket(), {}), Delivery::delivered);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0], folders);
    EXPECT_TRUE(received[1].isEmpty());
}

TEST(InstanceChannel, AProcessOfAnotherUserHandsNothingOver)
{
    Channel c;
    InstanceServer first(Scheduler::qt());
    ASSERT_TRUE(first.claim(c.dir));
    QString error;
    ASSERT_TRUE(first.listen(&error));
    // The listener's idea of its user changed, so that this process's own connection stands for
    // another user's: the id the kernel reports for the peer is what is checked.
    first.setAllowedUser(::geteuid() + 1);
    int received = 0;
    QObject::connect(&first, &InstanceServer::foldersReceived, [&] { ++received; });
    EXPECT_EQ(handOverWhileServing(c.socket(), {"/tmp/x"}), Delivery::failed);
    EXPECT_EQ(received, 0);
}

TEST(InstanceChannel, TheLockAndSocketOfAnEndedProgramAreTakenOver)
{
    Channel c;
    EXPECT_EQ(instancechannel::handOver(c.socket(), {"/a"}, 1000), Delivery::noListener);
    {
        InstanceServer gone(Scheduler::qt());
        ASSERT_TRUE(gone.claim(c.dir));
        QString error;
        ASSERT_TRUE(gone.listen(&error));
    }
    // A socket file left behind (a killed program leaves one) is no listener and is replaced.
    const QByteArray path = QFile::encodeName(c.socket());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(c.socket()));
    EXPECT_EQ(instancechannel::handOver(c.socket(), {"/a"}, 1000), Delivery::noListener);

    InstanceServer next(Scheduler::qt());
    ASSERT_TRUE(next.claim(c.dir));
    QString error;
    ASSERT_TRUE(next.listen(&error)) << error.toStdString();
    int received = 0;
    QObject::connect(&next, &InstanceServer::foldersReceived, [&] { ++received; });
    EXPECT_EQ(handOverWhileServing(c.socket(), {"/a"}), Delivery::delivered);
    EXPECT_EQ(received, 1);
}

TEST(InstanceChannel, AFolderOthersCanEnterIsNotUsed)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/open";
    ASSERT_TRUE(QDir().mkpath(dir));
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    QString error;
    EXPECT_FALSE(instancechannel::prepareDirectory(dir, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(InstanceChannel, OnlyAListOfAbsolutePathsIsAMessage)
{
    QStringList folders;
    EXPECT_TRUE(instancechannel::decode(instancechannel::encode({"/a b", "/ü"}), &folders));
    EXPECT_EQ(folders, QStringList({"/a b", "/ü"}));
    for (const char *bad : {"", "nonsense", "[]", "{\"folders\":\"/a\"}", "{\"folders\":[1]}",
                            "{\"folders\":[\"relative\"]}", "{\"other\":[]}"}) {
        QStringList out{"unchanged"};
        EXPECT_FALSE(instancechannel::decode(bad, &out)) << bad;
        EXPECT_EQ(out, QStringList{"unchanged"}) << bad;
    }
}

// A folder whose name is not UTF-8 travels as its bytes: the message holds no path that only
// this process can open, and what arrives names the same folder.
TEST(InstanceChannel, AFolderWhoseNameIsNotUtf8ArrivesAsItself)
{
    Channel c;
    const QByteArray bytes = QFile::encodeName(c.tmp.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(bytes.constData(), 0700), 0);
    const QString folder = nativearguments::fromNative(bytes);
    const QByteArray message = instancechannel::encode({folder});
    EXPECT_FALSE(message.contains("/proc/")) << message.toStdString();
    InstanceServer first(Scheduler::qt());
    ASSERT_TRUE(first.claim(c.dir));
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    QStringList received;
    QObject::connect(&first, &InstanceServer::foldersReceived, [&](const QStringList &f) { received = f; });
    EXPECT_EQ(handOverWhileServing(c.socket(), {folder}), Delivery::delivered);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(nativearguments::toNative(received[0]), bytes);
    struct stat sent {
    }, arrived{};
    ASSERT_EQ(::stat(bytes.constData(), &sent), 0);
    ASSERT_EQ(::stat(QFile::encodeName(received[0]).constData(), &arrived), 0);
    EXPECT_EQ(sent.st_ino, arrived.st_ino);
    ::rmdir(bytes.constData()); // a name Qt cannot list, so its temporary folder cannot remove it
}

// More folders than one message holds go over in several, in order; a folder longer than a
// message is named and nothing is sent.
TEST(InstanceChannel, AListLongerThanAMessageIsHandedOverWholeAndAFolderTooLongIsNamed)
{
    Channel c;
    InstanceServer first(Scheduler::qt());
    ASSERT_TRUE(first.claim(c.dir));
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    QStringList received;
    int messages = 0;
    QObject::connect(&first, &InstanceServer::foldersReceived, [&](const QStringList &f) {
        received += f;
        ++messages;
    });
    QStringList folders;
    for (qsizetype bytes = 0; bytes < 3 * instancechannel::kMaxMessageBytes;) {
        folders << QStringLiteral("/media/ana/CAM/TeslaCam/SavedClips/%1/%2")
                       .arg(folders.size())
                       .arg(QString(200, u'x'));
        bytes += folders.last().size();
    }
    const std::optional<QList<QByteArray>> lines = instancechannel::messages(folders);
    ASSERT_TRUE(lines);
    for (const QByteArray &line : *lines)
        EXPECT_LE(line.size(), instancechannel::kMaxMessageBytes);
    EXPECT_EQ(handOverWhileServing(c.socket(), folders), Delivery::delivered);
    EXPECT_EQ(received, folders);
    EXPECT_EQ(messages, lines->size());
    EXPECT_GE(messages, 3);

    const QString huge = QStringLiteral("/") + QString(instancechannel::kMaxMessageBytes, u'y');
    QString named;
    EXPECT_EQ(instancechannel::handOver(c.socket(), {"/a", huge}, 1000, &named), Delivery::tooLong);
    EXPECT_EQ(named, huge);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, lines->size()) << "nothing was sent";
}

// Connections that send nothing are closed once they have been silent for a while (on the
// server's clock), and never more are held than the cap; one that is sending stays, and a
// hand-over works all along.
TEST(InstanceChannel, SilentConnectionsAreClosedAndTheirNumberIsCapped)
{
    Channel c;
    ManualScheduler time;
    InstanceServer first(time);
    ASSERT_TRUE(first.claim(c.dir));
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    const QByteArray path = QFile::encodeName(c.socket());
    auto connectRaw = [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Without blocking: the listener takes connections in only as its events are run.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int r = -1;
        for (int tries = 0; tries < 1000; ++tries) {
            r = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            if (r == 0 || errno != EAGAIN)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_EQ(r, 0) << std::strerror(errno);
        return fd;
    };
    auto settle = [&] {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Closed by the server: a read answers at once with the end of the stream.
    auto closedByServer = [](int fd) {
        char b;
        return ::recv(fd, &b, 1, MSG_DONTWAIT) == 0;
    };
    std::vector<int> silent;
    for (int i = 0; i < instancechannel::kMaxConnections + 20; ++i) {
        silent.push_back(connectRaw());
        QCoreApplication::processEvents(); // taken in as they come, as the listener's backlog is short
    }
    settle();
    EXPECT_EQ(first.connectionCount(), instancechannel::kMaxConnections);
    const int sending = silent.front();
    time.advance(instancechannel::kIdleMs / 1000.0 - 0.001); // a sweep every second
    ASSERT_EQ(::send(sending, "{\"fold", 7, MSG_NOSIGNAL), 7);
    settle();
    EXPECT_EQ(first.connectionCount(), instancechannel::kMaxConnections) << "not silent long enough yet";
    time.advance(0.001);
    settle();
    EXPECT_EQ(first.connectionCount(), 1) << "only the one that sent lately";
    for (size_t i = 1; i < silent.size(); ++i)
        EXPECT_TRUE(closedByServer(silent[i])) << i;
    EXPECT_FALSE(closedByServer(sending));
    QStringList received;
    QObject::connect(&first, &InstanceServer::foldersReceived, [&](const QStringList &f) { received = f; });
    EXPECT_EQ(handOverWhileServing(c.socket(), {"/a"}), Delivery::delivered);
    EXPECT_EQ(received, QStringList{"/a"});
    for (int fd : silent)
        ::close(fd);
}

} // namespace instance_channel_test
