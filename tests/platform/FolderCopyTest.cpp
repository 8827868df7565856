// Copies of folder trees on temporary folders.

#include "platform/FolderCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace folder_copy_test
{

namespace
{

// Parent folders are created first. The ASSERT inside this void helper returns only from the
// helper, not from the test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as empty, which then fails the comparison it feeds.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads an attribute of the path itself, never of a link's target. Any error, including a value
// over 256 bytes, gives nullopt.
std::optional<QByteArray> attribute(const QString &path, const char *name)
{
    char value[256];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    if (n < 0)
        return std::nullopt;
    return QByteArray(value, static_cast<int>(n));
}

bool setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(),
                       static_cast<size_t>(value.size()), 0) == 0;
}

// The modification time includes nanoseconds and belongs to a link itself, not its target; a
// failed lstat leaves zeros.
timespec modified(const QString &path)
{
    struct stat st {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// Sets the access time to whole seconds and the modification time to the same seconds plus
// 123456789 ns, so the copy must carry nanoseconds to match.
void setModified(const QString &path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Lists every entry, hidden ones included, sorted by name so the lists compare exactly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class FolderCopyTest : public ::testing::Test
{
  protected:
    // root is canonical, so no path built from it contains a link of its own. outside.txt sits
    // beside lib so the test can detect whether the copy ever followed a link.
    void SetUp() override
    {
        root = QFileInfo(tmp.path()).canonicalFilePath();
        source = root + "/lib/2024-05-01_10-00-00";
        writeFile(source + "/2024-05-01_10-00-front.mp4", QByteArray(300000, 'f'));
        writeFile(source + "/2024-05-01_10-01-back.mp4", QByteArray(200000, 'b'));
        writeFile(source + "/.vantorelpro", "{}");
        writeFile(source + "/voiceovers/voice-1.m4a", "voice");
        writeFile(root + "/outside.txt", "not ours");
        QDir().mkpath(root + "/dest");
    }

    QTemporaryDir tmp;
    QString root;
    QString source;
};

} // namespace

TEST_F(FolderCopyTest, CopiesFilesAndFoldersWithTheirTimesAndUserAttributesNeverFollowingLinks)
{
    // A link from inside source to outside.txt and a FIFO are the two items the copy must skip
    // rather than follow or read.
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/outside.txt").constData(),
                        QFile::encodeName(source + "/link.mp4").constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/pipe").constData(), 0600), 0);
    // Extended attributes may be unsupported on the temporary file system, so their checks below
    // run only if setting them worked here.
    const bool attributes = setAttribute(source, "user.com.apple.metadata:_kMDItemUserTags", "tags") &&
                            setAttribute(source + "/2024-05-01_10-00-front.mp4", "user.test", "file");
    ::chmod(QFile::encodeName(source + "/2024-05-01_10-01-back.mp4").constData(), 0640);
    setModified(source + "/2024-05-01_10-00-front.mp4", 1700000000);
    setModified(source + "/voiceovers", 1700000100);
    // Folder times are set after everything inside them is created, since adding entries would
    // change the folder's modification time.
    setModified(source, 1700000200);

    // Each copy method, copy_file_range and plain read/write, must give the same result.
    for (const bool copyFileRange : {true, false}) {
        SCOPED_TRACE(copyFileRange ? "copy_file_range" : "read/write");
        const QString target = root + "/dest/" + (copyFileRange ? "a" : "b");
        std::vector<std::pair<int64_t, int64_t>> progress;
        FolderCopy::Options options;
        options.useCopyFileRange = copyFileRange;
        options.progress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };
        const FolderCopy::Result result = FolderCopy::copyFolder(source, target, options);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.skippedItems, 2); // the link and the pipe
        // Only regular file bytes count: 300000 + 200000 + 2 for {} + 5 for voice = 500007.
        EXPECT_EQ(result.bytesCopied, 300000 + 200000 + 2 + 5);
        ASSERT_FALSE(progress.empty());
        // The last progress report has done and total both equal to the bytes copied.
        EXPECT_EQ(progress.back(), std::make_pair(result.bytesCopied, result.bytesCopied));

        EXPECT_EQ(entries(target), (QStringList{".vantorelpro", "2024-05-01_10-00-front.mp4",
                                                "2024-05-01_10-01-back.mp4", "voiceovers"}));
        EXPECT_EQ(readAll(target + "/2024-05-01_10-00-front.mp4"), QByteArray(300000, 'f'));
        EXPECT_EQ(readAll(target + "/voiceovers/voice-1.m4a"), QByteArray("voice"));
        EXPECT_EQ(QFileInfo(target + "/2024-05-01_10-01-back.mp4").permissions(),
                  QFileInfo(source + "/2024-05-01_10-01-back.mp4").permissions());
        for (const char *item : {"/2024-05-01_10-00-front.mp4", "/voiceovers", ""}) {
            EXPECT_EQ(modified(target + item).tv_sec, modified(source + item).tv_sec) << item;
            EXPECT_EQ(modified(target + item).tv_nsec, modified(source + item).tv_nsec) << item;
        }
        if (attributes) {
            EXPECT_EQ(attribute(target, "user.com.apple.metadata:_kMDItemUserTags"), QByteArray("tags"));
            EXPECT_EQ(attribute(target + "/2024-05-01_10-00-front.mp4", "user.test"), QByteArray("file"));
        }
    }
    // Only the finished copies a and b remain, so no working folder is left under dest.
    EXPECT_EQ(entries(root + "/dest"), (QStringList{"a", "b"})); // no working folder left
    EXPECT_EQ(readAll(root + "/outside.txt"), QByteArray("not ours"));
}

TEST_F(FolderCopyTest, RefusesATargetInsideTheSourceOrAlreadyThere)
{
    const QString existing = root + "/dest/2024-05-01_10-00-00";
    QDir().mkpath(existing);
    struct Case {
        const char *name;
        QString target;
    };
    const Case cases[] = {
        {"the source itself", source},
        {"inside the source", source + "/copy"},
        {"inside through a link", root + "/via/copy"},
        {"an empty folder of that name", existing},
    };
    // via links to source, so root/via/copy lies inside source even though the path does not show
    // it.
    ASSERT_EQ(::symlink(QFile::encodeName(source).constData(), QFile::encodeName(root + "/via").constData()),
              0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FolderCopy::Result result = FolderCopy::copyFolder(source, c.target);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(result.bytesCopied, 0);
    }
    EXPECT_EQ(entries(source), (QStringList{".vantorelpro", "2024-05-01_10-00-front.mp4",
                                            "2024-05-01_10-01-back.mp4", "voiceovers"}));
    // The refused copy has not put anything into the existing empty folder.
    EXPECT_TRUE(QDir(existing).isEmpty());
    EXPECT_EQ(entries(root + "/dest"), QStringList{"2024-05-01_10-00-00"});
}

TEST_F(FolderCopyTest, ACopyStoppedPartWayLeavesNothingAtTheTarget)
{
    const QString target = root + "/dest/2024-05-01_10-00-00";
    struct Case {
        const char *name;
        bool cancel; // else the copy fails on the next item
    };
    for (const Case &c : {Case{"cancelled", true}, Case{"failed", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel = false;
        FolderCopy::Options options;
        options.cancel = &cancel;
        bool sabotaged = false;
        // The first report with bytes done triggers the sabotage exactly once. It either sets the
        // cancel flag or fills the working folder with names that block the items still to come.
        options.progress = [&](int64_t done, int64_t) {
            if (done == 0 || sabotaged)
                return;
            sabotaged = true;
            if (c.cancel) {
                cancel = true;
                return;
            }
            // Every item still to come finds its name taken in the working folder.
            for (const QString &working : entries(root + "/dest"))
                for (const QString &name : entries(source))
                    QDir().mkdir(root + "/dest/" + working + "/" + name);
        };
        const FolderCopy::Result result = FolderCopy::copyFolder(source, target, options);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.cancelled, c.cancel);
        // Neither a cancelled copy nor a failed one leaves a partial target or a working folder
        // behind.
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(entries(root + "/dest").isEmpty()) << entries(root + "/dest").join(",").toStdString();
    }
}

} // namespace folder_copy_test
