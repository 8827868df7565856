// One program per user: a later start hands its folders to the first over the local socket, and
// only a process of the same user can.

#include "app/InstanceChannel.h"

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
    InstanceServer first;
    ASSERT_TRUE(first.claim(c.dir));
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    QList<QStringList> received;
    QObject::connect(&first, &InstanceServer::foldersReceived,
                     [&](const QStringList &f) { received.append(f); });

    InstanceServer second;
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
    InstanceServer first;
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
        InstanceServer gone;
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

    InstanceServer next;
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

} // namespace instance_channel_test
