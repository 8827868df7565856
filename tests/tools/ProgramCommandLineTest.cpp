// The program's --help and --version answer and end without a display, however many times it is
// started: they never wait for or hand over to a running program.

#include "support/ToolRun.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace program_command_line_test
{

TEST(ProgramCommandLine, HelpAndVersionPrintAndEndWithoutADisplayAtEveryStart)
{
    QTemporaryDir home;
    ToolStart start;
    start.env = homeEnvironment(home.path());
    // No window system at all: an answer that needed one would fail to start here.
    start.env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    start.env.remove(QStringLiteral("DISPLAY"));
    start.env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    start.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    start.timeoutMs = 60000;
    for (int round = 0; round < 2; ++round) {
        const ToolRun version = runTool("vantorel-pro", {QStringLiteral("--version")}, start);
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_TRUE(version.out.startsWith("Vantorel Pro ")) << version.out.toStdString();
        EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();

        const ToolRun help = runTool("vantorel-pro", {QStringLiteral("--help")}, start);
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("Usage: vantorel-pro [FOLDER")) << help.out.toStdString();
    }
    const ToolRun wrong = runTool("vantorel-pro", {QStringLiteral("--frobnicate")}, start);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_TRUE(wrong.err.contains("unknown option --frobnicate")) << wrong.err.toStdString();
    // Nothing of the one-program check is left by commands that only answer.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/vantorel-pro")));
}

} // namespace program_command_line_test
