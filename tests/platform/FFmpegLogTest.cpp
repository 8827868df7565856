#include "platform/media/FFmpegLog.h"
#include "platform/MediaProbe.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace f_fmpeg_log_test
{

namespace
{

QStringList g_messages;

void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_messages.append(QString::fromUtf8(context.category) + QLatin1Char(':') + message);
}

// Runs a function with standard error sent to a file, and returns what was written there.
template <typename F> QByteArray stderrOf(F &&work)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stderr");
    fflush(stderr);
    const int saved = dup(2);
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
    work();
    fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(FFmpegLog, AFileWithoutAMovieHeaderPrintsNothingRawAndReachesTheLoggingCategory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("2024-05-01_10-00-00-front.mp4");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An "ftyp" box and media data, but no "moov": the demuxer complains about it.
    file.write(QByteArray::fromHex("00000018667479706d703432000000006d70343269736f6d"));
    file.write(QByteArray::fromHex("00000010") + "mdat" + QByteArray(8, '\1'));
    file.close();

    MediaProbe::clearCache();
    const QByteArray quiet = stderrOf([&] { EXPECT_FALSE(MediaProbe::probe(path).opened); });
    EXPECT_EQ(quiet, QByteArray());

    // Asked for, the lines arrive as warnings of the category, not on the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("vp.ffmpeg.warning=true"));
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    MediaProbe::clearCache();
    const QByteArray routed = stderrOf([&] { EXPECT_FALSE(MediaProbe::probe(path).opened); });
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(routed, QByteArray());
    ASSERT_FALSE(g_messages.isEmpty());
    EXPECT_TRUE(g_messages.join('\n').contains(QStringLiteral("vp.ffmpeg:")))
        << g_messages.join('\n').toStdString();
    EXPECT_TRUE(g_messages.join('\n').contains(QStringLiteral("moov")))
        << g_messages.join('\n').toStdString();
}

} // namespace f_fmpeg_log_test
