#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

struct InspectRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

InspectRun inspectSidecar(const QString &folder)
{
    QProcess process;
    process.start(QStringLiteral(VP_TOOLS_DIR "/vp-inspect"), {QStringLiteral("sidecar"), folder});
    InspectRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().trimmed();
    run.err = process.readAllStandardError().trimmed();
    return run;
}

void writeSidecar(const QTemporaryDir &dir, const QByteArray &bytes)
{
    QFile file(dir.filePath(QStringLiteral(".vantorelpro")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(VpInspectSidecar, PrintsTheDecodedRecord)
{
    QTemporaryDir dir;
    writeSidecar(dir, R"({"note":"n","version":2,"later":true,"tags":["red"]})");
    const InspectRun run = inspectSidecar(dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QByteArray(R"({"version":2,"tags":["red"],"note":"n"})"));
}

TEST(VpInspectSidecar, ReportsMissingAndUnusableFiles)
{
    QTemporaryDir dir;
    for (const QByteArray &content : {QByteArray(), QByteArray(R"({"version":"1"})")}) {
        if (!content.isEmpty())
            writeSidecar(dir, content);
        const InspectRun run = inspectSidecar(dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.startsWith(R"({"error":)")) << run.out.toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}
