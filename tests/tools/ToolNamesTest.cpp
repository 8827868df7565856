// Every tool answers "--help" on standard output with exit status 0, and a tool installed under a
// name of its own ("vantorel-inspect") names itself so in its help, its usage and its messages,
// never by its name in the build.
#include "support/ToolRun.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tool_names_test
{

namespace
{
// The tool started by the path `name` (a link to the built tool when the names differ).
ToolRun runAs(const QString &dir, const QString &built, const QString &name, const QStringList &args)
{
    const QString path = dir + "/" + name;
    if (!QFileInfo::exists(path))
        QFile::link(QStringLiteral(VP_TOOLS_DIR "/") + built, path);
    QProcess process;
    QProcessEnvironment env = homeEnvironment(dir + "/home");
    process.setProcessEnvironment(env);
    process.start(path, args);
    ToolRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
} // namespace

TEST(ToolNames, EveryToolAnswersHelpOnStandardOutput)
{
    QTemporaryDir dir;
    for (const char *tool : {"vp-export", "vp-inspect", "vp-reel", "vp-edit", "vp-library", "vp-maptiles",
                             "vp-keys", "vp-sample", "vp-shot", "vp-drive", "vp-play"}) {
        SCOPED_TRACE(tool);
        for (const char *option : {"--help", "-h"}) {
            const ToolRun run = runAs(dir.path(), tool, tool, {option});
            EXPECT_EQ(run.exitCode, 0) << option << "\n" << run.out.toStdString() << run.err.toStdString();
            EXPECT_TRUE(run.out.toLower().startsWith("usage: " + QByteArray(tool))) << run.out.toStdString();
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        }
    }
}

TEST(ToolNames, AnInstalledToolNamesItselfByItsInstalledName)
{
    QTemporaryDir dir;
    struct Case {
        const char *built, *installed;
        int usageStatus; // of a start without arguments
    } cases[] = {
        {"vp-export", "vantorel-export", 2},   {"vp-inspect", "vantorel-inspect", 1},
        {"vp-reel", "vantorel-reel", 2},       {"vp-edit", "vantorel-edit", 2},
        {"vp-library", "vantorel-library", 1}, {"vp-maptiles", "vantorel-maptiles", 1},
        {"vp-keys", "vantorel-keys", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.installed);
        const QByteArray installed(c.installed), built(c.built);
        const ToolRun help = runAs(dir.path(), c.built, c.installed, {"--help"});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("usage: " + installed + " ")) << help.out.toStdString();
        EXPECT_FALSE(help.out.contains(built)) << help.out.toStdString();

        const ToolRun wrong = runAs(dir.path(), c.built, c.installed, {});
        EXPECT_EQ(wrong.exitCode, c.usageStatus) << wrong.out.toStdString() << wrong.err.toStdString();
        const QByteArray said = wrong.out + wrong.err;
        EXPECT_TRUE(said.contains("usage: " + installed + " ")) << said.toStdString();
        EXPECT_FALSE(said.contains(built)) << said.toStdString();
    }
}

} // namespace tool_names_test
