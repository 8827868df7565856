// Where a user-chosen output may be written: a regular file or a new name. A folder, a device, a
// pipe or a socket (or a link to one) is refused with a message that names it, by the check and
// by every writer, before anything is made; and a name taken by one while the file was written
// is not replaced by it.

#include "platform/OutputTarget.h"
#include "platform/AtomicFile.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/media/MediaWriter.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace output_target_test
{

namespace
{

QStringList hiddenFiles(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::Hidden | QDir::Files | QDir::System | QDir::NoDotAndDotDot)
        .filter(QStringLiteral(".partial-"));
}

bool isFifo(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

// A folder of every kind of name an output may be given, with what each one is.
struct Targets {
    struct Case {
        QString path;
        const char *what; // null: written
    };
    QTemporaryDir dir;
    QString file = dir.filePath("earlier.mp4");
    QString fifo = dir.filePath("pipe.mp4");
    QString folder = dir.filePath("folder.mp4");
    int socketFd = -1;
    std::vector<Case> cases;

    Targets()
    {
        QFile earlier(file);
        earlier.open(QIODevice::WriteOnly);
        earlier.close();
        makeFifo(fifo);
        socketFd = makeSocket(dir.filePath("socket.mp4"));
        QDir().mkdir(folder);
        QFile::link("/dev/full", dir.filePath("device-link.mp4"));
        QFile::link(fifo, dir.filePath("pipe-link.mp4"));
        QFile::link(file, dir.filePath("file-link.mp4"));
        QFile::link(dir.filePath("missing.mp4"), dir.filePath("dangling.mp4"));
        cases = {
            {dir.filePath("new.mp4"), nullptr},
            {file, nullptr},
            {dir.filePath("file-link.mp4"), nullptr},
            {dir.filePath("dangling.mp4"), nullptr},
            {"/dev/full", "is a device, not a file."},
            {dir.filePath("device-link.mp4"), "is a device, not a file."},
            {fifo, "is a pipe, not a file."},
            {dir.filePath("pipe-link.mp4"), "is a pipe, not a file."},
            {dir.filePath("socket.mp4"), "is a socket, not a file."},
            {folder, "is a folder."},
        };
    }
    ~Targets() { ::close(socketFd); }
    bool ready() const { return socketFd >= 0 && isFifo(fifo) && QFileInfo(folder).isDir(); }
    bool untouched() const
    {
        struct stat st {
        };
        return isFifo(fifo) && QFileInfo(folder).isDir() && ::stat("/dev/full", &st) == 0 &&
               S_ISCHR(st.st_mode);
    }
};

TEST(OutputTarget, OnlyARegularFileOrANewNameIsWritten)
{
    Targets targets;
    ASSERT_TRUE(targets.ready());
    for (const Targets::Case &c : targets.cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<QString> refusal = outputtarget::refusal(c.path);
        QString error;
        std::unique_ptr<MediaWriter> writer = MediaWriter::create(c.path, &error);
        if (!c.what) {
            EXPECT_FALSE(refusal.has_value()) << refusal->toStdString();
            ASSERT_TRUE(writer) << error.toStdString();
            EXPECT_EQ(hiddenFiles(targets.dir.path()).size(), 1);
            writer.reset();
        } else {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(*refusal, QStringLiteral("\"%1\" %2 Choose a file name for the export.")
                                    .arg(c.path, QLatin1String(c.what)));
            EXPECT_FALSE(writer);
            EXPECT_EQ(error, *refusal);
        }
        EXPECT_TRUE(hiddenFiles(targets.dir.path()).isEmpty())
            << hiddenFiles(targets.dir.path()).join(',').toStdString();
    }
    EXPECT_TRUE(targets.untouched());
}

// A file replaced whole (settings, stores, keys, cache items) is only ever a file too.
TEST(OutputTarget, AFileReplacedWholeIsOnlyEverAFile)
{
    Targets targets;
    ASSERT_TRUE(targets.ready());
    for (const Targets::Case &c : targets.cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString reason;
        EXPECT_EQ(atomicfile::replace(c.path, "bytes", &reason), !c.what) << reason.toStdString();
        if (c.what)
            EXPECT_EQ(reason, QStringLiteral("\"%1\" %2").arg(c.path, QLatin1String(c.what)));
        else
            EXPECT_EQ(QFileInfo(c.path).size(), 5);
    }
    EXPECT_TRUE(targets.untouched());
    EXPECT_TRUE(QFileInfo(targets.dir.filePath("file-link.mp4")).isSymLink());
}

// A writer given a descriptor checks what it was given: a recording never goes into a pipe or a
// device.
TEST(OutputTarget, AnOpenedOutputMustBeARegularFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.m4a");
    ASSERT_TRUE(makeFifo(fifo));
    struct Case {
        int fd;
        const char *error; // null: written
    };
    const Case cases[] = {
        {::open(QFile::encodeName(dir.filePath("new.m4a")).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644),
         nullptr},
        {::open("/dev/full", O_WRONLY | O_CLOEXEC), "The output is a device, not a file."},
        {::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC),
         "The output is a pipe, not a file."},
        {::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), "The output is a socket, not a file."},
    };
    for (const Case &c : cases) {
        ASSERT_GE(c.fd, 0);
        QString error;
        const auto writer = AudioFileWriter::create(c.fd, {48000, 1, 128000}, &error);
        if (c.error) {
            EXPECT_FALSE(writer);
            EXPECT_EQ(error, QLatin1String(c.error));
        } else {
            ASSERT_TRUE(writer) << error.toStdString();
            EXPECT_TRUE(writer->finish());
        }
    }
}

// Something other than a file that takes the destination's name while the file is written is
// left as it is: the finished file is not renamed over it, and nothing of the write stays.
TEST(OutputTarget, ANameTakenMeanwhileIsNotReplaced)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.mp4");
    QString error;
    std::unique_ptr<MediaWriter> writer = MediaWriter::create(out, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    MediaWriter::VideoEncoding encoding;
    encoding.width = 32;
    encoding.height = 32;
    ASSERT_TRUE(writer->addVideoEncoder(encoding));
    ASSERT_TRUE(writer->startWriting());
    QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(writer->appendPicture(picture, MediaTime(0, 30)));
    ASSERT_TRUE(makeFifo(out));
    EXPECT_FALSE(writer->finishWriting());
    EXPECT_EQ(writer->status(), MediaWriter::Status::failed);
    EXPECT_EQ(writer->errorString(), *outputtarget::refusal(out));
    writer.reset();
    EXPECT_TRUE(isFifo(out));
    EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());
}

} // namespace output_target_test
