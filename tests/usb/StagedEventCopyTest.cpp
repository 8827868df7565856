/*
 * Checks StagedEventCopy, which copies files into one event folder. When that folder does not
 * exist, begin() stages into a dot-named work folder and finish() gives it the event's name; when
 * it already exists, copies go straight into it. The tests check that symbolic links are skipped,
 * existing files are never replaced and extended attributes are carried over. They also check that
 * a failed read, a cancel or discard() removes only what the copy added. begin() and finish()
 * return an empty string on success and error text otherwise.
 */
#include "usb/StagedEventCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace staged_event_copy_test
{

namespace
{

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An unreadable or absent file reads as "<missing>", so it compares unequal to any expected
// content, even an empty one.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden and system entries are listed too, so a leftover dot-named temporary file or staging
// folder would show up; sorting by name keeps the comparisons order-independent.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

TEST(StagedEventCopy, theEventTakesItsNameOnlyWhenCompleteAndFilesNeverReplaceAnything)
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src";
    QDir().mkpath(src);
    // 3 << 20 is 3,145,728 bytes; the last progress value reported below must equal this full
    // size.
    write(src + "/a.mp4", QByteArray(3 << 20, 'a'));
    write(src + "/b.mp4", "bbb");
    ::setxattr(QFile::encodeName(src + "/b.mp4").constData(), "user.test", "v", 1, 0);
    QFile::link(src + "/a.mp4", src + "/link.mp4");
    const QString event = tmp.path() + "/dest/SavedClips/2024-05-01_10-00-00";

    StagedEventCopy copy(event);
    ASSERT_EQ(copy.begin(), "");
    EXPECT_TRUE(copy.isStaged());
    // The staging folder starts with a dot, so it stays hidden until finish().
    EXPECT_TRUE(QFileInfo(copy.workFolder()).fileName().startsWith("."));
    std::vector<int64_t> progress;
    StagedEventCopy::Options options;
    options.progress = [&](int64_t done) { progress.push_back(done); };
    EXPECT_TRUE(copy.copyFile(src + "/a.mp4", "a.mp4", options).ok());
    EXPECT_EQ(progress.back(), 3 << 20);
    EXPECT_TRUE(copy.copyFile(src + "/b.mp4", "b.mp4", {}).ok());
    EXPECT_TRUE(copy.copyFile(src + "/link.mp4", "link.mp4", {}).skipped); // never followed
    // The event's own name appears only after finish().
    EXPECT_FALSE(QFileInfo::exists(event));
    EXPECT_EQ(entries(copy.workFolder()), QStringList({"a.mp4", "b.mp4"})); // no temporary names left
    ASSERT_EQ(copy.finish(), "");
    EXPECT_EQ(entries(event), QStringList({"a.mp4", "b.mp4"}));
    char value[4] = {};
    EXPECT_EQ(::getxattr(QFile::encodeName(event + "/b.mp4").constData(), "user.test", value, sizeof value),
              1);
    // The staging folder is gone after finish(): only the event remains in its category.
    EXPECT_EQ(entries(tmp.path() + "/dest/SavedClips"), QStringList({"2024-05-01_10-00-00"}));

    // Into the folder that now exists: an existing file stays as it is.
    write(src + "/b.mp4", "changed");
    StagedEventCopy again(event);
    ASSERT_EQ(again.begin(), "");
    // The event folder already exists, so nothing is staged and copies go directly into it.
    EXPECT_FALSE(again.isStaged());
    EXPECT_TRUE(again.copyFile(src + "/b.mp4", "b.mp4", {}).skipped);
    EXPECT_EQ(read(event + "/b.mp4"), "bbb");
    write(src + "/c.mp4", "c");
    EXPECT_TRUE(again.copyFile(src + "/c.mp4", "c.mp4", {}).ok());
    // Only c.mp4, which this copy added, is removed; a.mp4 and b.mp4 stay.
    again.discard(); // removes only what it added
    EXPECT_EQ(entries(event), QStringList({"a.mp4", "b.mp4"}));
}

TEST(StagedEventCopy, aFailedReadOrACancelLeavesNothingBehind)
{
    QTemporaryDir tmp;
    // 20 << 20 is 20 MiB, large enough that the copy reads beyond offset 0, where the hook acts.
    write(tmp.path() + "/a.mp4", QByteArray(20 << 20, 'a'));
    const QString dest = tmp.path() + "/dest";
    QDir().mkpath(dest);
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancel" : "failed read");
        StagedEventCopy copy(dest + "/Cat/2024-05-01_10-00-00");
        ASSERT_EQ(copy.begin(), "");
        std::atomic<bool> stop{false};
        StagedEventCopy::Options options;
        options.cancel = &stop;
        // The hook's return value is injected as the read's errno. The failed-read pass returns
        // EIO for every read after the first. The cancel pass returns 0 and sets the stop flag
        // instead.
        options.readHook = [&](const QString &, int64_t offset) {
            if (offset > 0 && cancelled)
                stop = true;
            return offset > 0 && !cancelled ? EIO : 0;
        };
        const StagedEventCopy::FileResult result = copy.copyFile(tmp.path() + "/a.mp4", "a.mp4", options);
        EXPECT_EQ(result.cancelled, cancelled);
        // A cancel carries no error text; a failed read does.
        EXPECT_EQ(result.error.isEmpty(), cancelled);
        EXPECT_EQ(entries(copy.workFolder()), QStringList()); // the partial file is gone
        copy.discard();
        // The category folder Cat was created by this copy, so discard() removes it along with the
        // staging folder.
        EXPECT_EQ(entries(dest), QStringList()); // the staging and the category folder it made too
    }
}

TEST(StagedEventCopy, aFileUnderTheEventsNameIsNeverReplaced)
{
    QTemporaryDir tmp;
    QDir().mkpath(tmp.path() + "/Cat");
    write(tmp.path() + "/Cat/2024-05-01_10-00-00", "mine");
    StagedEventCopy copy(tmp.path() + "/Cat/2024-05-01_10-00-00");
    // A regular file at the event's path makes begin() fail rather than replace it.
    EXPECT_FALSE(copy.begin().isEmpty());
    copy.discard();
    EXPECT_EQ(read(tmp.path() + "/Cat/2024-05-01_10-00-00"), "mine");
}

} // namespace staged_event_copy_test
