// vp-inspect waveform and loudness on hostile audio files: a stated sample rate outside what the
// engine plays is refused with a message, and a stream cut short is an error, not a summary
// with a silent end.
#include "support/AudioFixtures.h"
#include "support/ToolRun.h"
#include "support/WavFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vp_inspect_audio_test
{

namespace
{
QJsonObject inspectAudio(const char *command, const QString &file, int *exitCode)
{
    const ToolRun run = runTool("vp-inspect", {QString::fromLatin1(command), file}, 60000);
    *exitCode = run.exitCode;
    return QJsonDocument::fromJson(run.out).object();
}

bool writeMp3(const QString &path, double seconds)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("sine=f=1000:sample_rate=44100:d=%1").arg(seconds), "-c:a", "libmp3lame", path});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}
} // namespace

TEST(VpInspectAudio, HostileFilesAreRefusedWithAMessage)
{
    QTemporaryDir dir;
    // 576 KB of samples that state one sample a second: 80 hours of "audio".
    const QString slow = dir.filePath("one-hertz.wav");
    ASSERT_TRUE(writeTestWav(slow, 1, 1, 288000, [](int i) { return int16_t(i % 2 ? 8000 : -8000); }));
    const QString fast = dir.filePath("too-fast.wav");
    ASSERT_TRUE(writeTestWav(fast, 768000, 1, 7680, [](int) { return int16_t(8000); }));
    const QString whole = dir.filePath("whole.mp3");
    ASSERT_TRUE(writeMp3(whole, 5));
    const QString cut = dir.filePath("cut.mp3");
    ASSERT_TRUE(QFile::copy(whole, cut));
    ASSERT_TRUE(cutTo(cut, 0.5));
    // 5 s of 44.1 kHz stereo (882,044 bytes) of which 5,000 are left: not a 0.028 s file.
    const QString truncated = dir.filePath("truncated.wav");
    ASSERT_TRUE(
        writeTestWav(truncated, 44100, 2, 220500, [](int i) { return int16_t(i % 2 ? 8000 : -8000); }));
    ASSERT_TRUE(cutTo(truncated, 5000.0 / 882044));

    struct Case {
        QString file;
        const char *says;
    } cases[] = {
        {slow, "sample rate"}, {fast, "sample rate"}, {cut, "ends before"}, {truncated, "ends before"}};
    for (const char *command : {"waveform", "loudness"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.file.toStdString());
            int exit = -1;
            const QJsonObject out = inspectAudio(command, c.file, &exit);
            EXPECT_NE(exit, 0);
            EXPECT_TRUE(out.value("error").toString().contains(QLatin1String(c.says)))
                << out.value("error").toString().toStdString();
        }
        // The whole song is read as it is.
        int exit = -1;
        const QJsonObject out = inspectAudio(command, whole, &exit);
        EXPECT_EQ(exit, 0) << command;
        EXPECT_FALSE(out.contains("error")) << command;
    }
    int exit = -1;
    EXPECT_NEAR(inspectAudio("waveform", whole, &exit).value("duration").toDouble(), 5.0, 0.1);
}

} // namespace vp_inspect_audio_test
