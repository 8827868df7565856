// What vp-export writes besides the export: nothing but a file or a new name is ever replaced
// (a device, a pipe, a socket or a folder is refused before any work), the partial files an
// export killed outright left are removed by the next export to the same file, and a file-size
// limit fails the export with the system's word instead of ending the program.

#include "platform/PartialFiles.h"
#include "sample/SampleFootage.h"
#include "support/SpecialFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vp_export_output_test
{

namespace
{

QString writeFrontEvent(const QString &parent, int minutes, double secondsPerMinute, double fps)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = minutes;
    spec.secondsPerMinute = secondsPerMinute;
    spec.fps = fps;
    spec.cameras = {QStringLiteral("front")};
    return sample::writeEvent(parent, spec);
}

QStringList partialFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden | QDir::System);
}

mode_t typeOf(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

bool ageBy(const QString &path, int seconds)
{
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = ::time(nullptr) - seconds;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

TEST(VpExportOutput, AnOutputThatIsNoFileIsRefusedBeforeAnyWork)
{
    QTemporaryDir dir;
    const QString folder = writeFrontEvent(dir.path(), 1, 2, 10);
    ASSERT_FALSE(folder.isEmpty());
    const QString outputs = dir.filePath("outputs");
    ASSERT_TRUE(QDir().mkdir(outputs));
    // A device of our own where we may make one (as root), so a fault replaces no device of the
    // machine's; /dev/full otherwise (which an ordinary user cannot replace).
    QString device = outputs + "/full";
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        device = QStringLiteral("/dev/full");
    const QString fifo = outputs + "/pipe.mp4";
    ASSERT_TRUE(makeFifo(fifo));
    const QString socket = outputs + "/socket.mp4";
    const int socketFd = makeSocket(socket);
    ASSERT_GE(socketFd, 0);
    const QString subfolder = outputs + "/folder.mp4";
    ASSERT_TRUE(QDir().mkdir(subfolder));
    const QString link = outputs + "/link.mp4";
    ASSERT_TRUE(QFile::link(device, link));

    struct Case {
        QString path;
        const char *what;
        mode_t type;
    };
    const Case cases[] = {
        {device, "is a device, not a file.", S_IFCHR},  {fifo, "is a pipe, not a file.", S_IFIFO},
        {socket, "is a socket, not a file.", S_IFSOCK}, {subfolder, "is a folder.", S_IFDIR},
        {link, "is a device, not a file.", S_IFLNK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ToolRun run = runTool("vp-export", {folder, c.path});
        EXPECT_EQ(run.exitCode, 1) << run.out.constData() << run.err.constData();
        EXPECT_EQ(QString::fromStdString(lastJsonLine(run.out).value("error", std::string())),
                  QStringLiteral("\"%1\" %2 Choose a file name for the export.").arg(c.path, c.what));
        // Nothing was started: no phase, no progress.
        EXPECT_FALSE(run.out.contains("status ") || run.out.contains("progress ")) << run.out.constData();
        EXPECT_EQ(typeOf(c.path), c.type);
    }
    EXPECT_EQ(typeOf(device), mode_t(S_IFCHR));
    EXPECT_TRUE(partialFiles(outputs).isEmpty()) << partialFiles(outputs).join(',').toStdString();
    ::close(socketFd);
}

// An export killed outright (no handler runs) leaves its partial file; the next export to the same
// file removes it once it has stood a minute, and leaves the partials of a writer still at work
// and of other files alone.
TEST(VpExportOutput, TheNextExportRemovesWhatAKilledOneLeft)
{
    QTemporaryDir dir;
    const QString folder = writeFrontEvent(dir.path(), 3, 10, 30);
    ASSERT_FALSE(folder.isEmpty());
    const QString out = dir.filePath("out.mp4");
    QProcess process;
    process.start(QStringLiteral(VP_TOOLS_DIR "/vp-export"),
                  {folder, out, "--set", "burnMap=true", "--set", "mapRefreshInterval=0.1"});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray printed;
    while (!printed.contains("status Preparing overlays") && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        printed += process.readAllStandardOutput();
    }
    ASSERT_EQ(process.state(), QProcess::Running) << printed.constData();
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QStringList left = partialFiles(dir.path());
    ASSERT_EQ(left.size(), 1);
    const QString killed = dir.filePath(left.first());
    ASSERT_TRUE(ageBy(killed, 120));

    // A writer of the same file still at work (here: this process), however long since it wrote.
    const partialfiles::Created live = partialfiles::create(out);
    ASSERT_GE(live.fd, 0);
    const QString held = QFile::decodeName(live.path);
    ASSERT_TRUE(ageBy(held, 3600));
    const QString other = dir.filePath(".other.mp4.partial-Old123");
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    otherFile.close();
    ASSERT_TRUE(ageBy(other, 3600));

    const ToolRun run = runTool("vp-export", {folder, out, "--in", "0", "--out", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    EXPECT_TRUE(QFileInfo(out).isFile());
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_TRUE(QFileInfo::exists(other));
    ::close(live.fd);
}

// Under a file-size limit the program is not ended by the signal: the export fails, says why as
// for a full disk, removes its partial file and exits with its failure status.
TEST(VpExportOutput, AFileSizeLimitFailsTheExportWithAMessage)
{
    QTemporaryDir dir;
    const QString folder = writeFrontEvent(dir.path(), 1, 3, 30);
    ASSERT_FALSE(folder.isEmpty());
    const QString out = dir.filePath("out.mp4");
    ToolStart start;
    start.childSetup = [] {
        // As a shell's `ulimit -f` leaves a program: the signal at its default, the limit low.
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const ToolRun run = runTool("vp-export", {folder, out}, start);
    EXPECT_EQ(run.exitCode, 1) << "ended by a signal: " << (run.exitCode == -1) << run.err.constData();
    const QString error = QString::fromStdString(lastJsonLine(run.out).value("error", std::string()));
    EXPECT_TRUE(error.contains(QLatin1String("File too large"))) << run.out.constData();
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(partialFiles(dir.path()).isEmpty()) << partialFiles(dir.path()).join(',').toStdString();
}

} // namespace vp_export_output_test
