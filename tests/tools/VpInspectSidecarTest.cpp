/*
 * Runs vp-inspect sidecar on a folder's .vantorelpro file. A valid record is printed back
 * re-encoded, while a missing file or one with a string version gives exit 1, a JSON error on
 * standard output and a message on standard error.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/ToolRun.h"

namespace vp_inspect_sidecar_test
{

namespace
{

ToolRun inspectSidecar(const QString &folder)
{
    // Trimming both streams keeps a trailing newline out of the exact byte comparisons.
    ToolRun run = runTool("vp-inspect", {QStringLiteral("sidecar"), folder}, 30000);
    run.out = run.out.trimmed();
    run.err = run.err.trimmed();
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
    const ToolRun run = inspectSidecar(dir.path());
    EXPECT_EQ(run.exitCode, 0);
    // The unknown "later" key is dropped and the remaining keys come out in the decoder's own
    // order.
    EXPECT_EQ(run.out, QByteArray(R"({"version":2,"tags":["red"],"note":"n"})"));
}

TEST(VpInspectSidecar, ReportsMissingAndUnusableFiles)
{
    QTemporaryDir dir;
    // The empty first pass writes no file, so it covers the missing-file case; only the second
    // pass writes a file with a bad version.
    for (const QByteArray &content : {QByteArray(), QByteArray(R"({"version":"1"})")}) {
        if (!content.isEmpty())
            writeSidecar(dir, content);
        const ToolRun run = inspectSidecar(dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.startsWith(R"({"error":)")) << run.out.toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

} // namespace vp_inspect_sidecar_test
