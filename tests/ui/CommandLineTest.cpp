// The program's command line: what is a folder, what is an option, and which answer wins.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace command_line_test
{

using Action = commandline::Parsed::Action;

// name becomes the test's parameter name. folders lists the folders expected in parse order, and
// it is empty for help, version and error.
struct Case {
    const char *name;
    QStringList arguments;
    Action action;
    QStringList folders;
};

class CommandLineCases : public ::testing::TestWithParam<Case>
{
};

// Relative paths resolve against /home/ana/work. An error message is present exactly when the
// action is error.
TEST_P(CommandLineCases, ParsesAsTheDesktopAndATerminalCallIt)
{
    const Case &c = GetParam();
    const commandline::Parsed parsed = commandline::parse(c.arguments, QStringLiteral("/home/ana/work"));
    EXPECT_EQ(parsed.action, c.action) << parsed.error.toStdString();
    EXPECT_EQ(parsed.folders, c.folders);
    EXPECT_EQ(parsed.error.isEmpty(), c.action != Action::error);
}

// Help wins over version, over folders and over a bad option. Paths are cleaned and repeats are
// merged. file: addresses are percent-decoded once, so %2520 becomes %20. Only an empty host or
// localhost (in any case) is accepted. "--" makes every later argument a name. Qt's own options
// and their values are skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        Case{"nothing", {}, Action::open, {}}, Case{"help", {"--help"}, Action::help, {}},
        Case{"shortHelp", {"-h"}, Action::help, {}}, Case{"version", {"--version"}, Action::version, {}},
        Case{"helpWinsOverVersion", {"--version", "--help"}, Action::help, {}},
        Case{"helpWinsOverAFolderAndABadOption", {"/media/ana/CAM", "--bogus", "--help"}, Action::help, {}},
        Case{"absoluteFolders",
             {"/media/ana/CAM/TeslaCam", "/home/ana/ev"},
             Action::open,
             {"/media/ana/CAM/TeslaCam", "/home/ana/ev"}},
        Case{"relativeAndCleaned",
             {"clips/../SavedClips/", "./x"},
             Action::open,
             {"/home/ana/work/SavedClips", "/home/ana/work/x"}},
        Case{"sameFolderOnce", {"/a/b", "/a/b/", "/a//b"}, Action::open, {"/a/b"}},
        Case{"fileAddress",
             {"file:///media/ana/My%20Drive/TeslaCam"},
             Action::open,
             {"/media/ana/My Drive/TeslaCam"}},
        Case{"fileAddressOfThisMachine",
             {"file://localhost/media/ana/My%20Drive/TeslaCam", "file://LOCALHOST/home/ana/x%2520y"},
             Action::open,
             {"/media/ana/My Drive/TeslaCam", "/home/ana/x%20y"}},
        Case{"fileAddressWithEscapedUnicodeAndReservedCharacters",
             {"file:///home/ana/S%C3%B6ren%27s%20clips/%23%20one%3F"},
             Action::open,
             {"/home/ana/Sören's clips/# one?"}},
        Case{"fileAddressOfAnotherMachine", {"file://nas.local/share/TeslaCam"}, Action::error, {}},
        Case{"remoteAddress", {"https://example.com/x"}, Action::error, {}},
        Case{"unknownOption", {"--frobnicate", "/a"}, Action::error, {}},
        Case{"dashDashEndsOptions",
             {"--", "--help", "-h"},
             Action::open,
             {"/home/ana/work/--help", "/home/ana/work/-h"}},
        Case{"loneDashIsAName", {"-"}, Action::open, {"/home/ana/work/-"}},
        Case{"qtOptionsAndTheirValuesAreQts",
             {"-platform", "offscreen", "--style=fusion", "-reverse", "/a"},
             Action::open,
             {"/a"}},
        Case{"nameWithSpacesAndUnicode",
             {"/home/ana/Sören's clips"},
             Action::open,
             {"/home/ana/Sören's clips"}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The help text begins with a usage line built from the program name. The version text is the
// product name, the version and a newline.
TEST(CommandLine, HelpAndVersionSayWhatTheyAre)
{
    const QString help = commandline::helpText(QStringLiteral("vantorel-pro"));
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: vantorel-pro [FOLDER…]\n")));
    EXPECT_TRUE(help.contains(QStringLiteral("--version")));
    EXPECT_EQ(commandline::versionText(QStringLiteral("1.2.3")), QStringLiteral("Vantorel Pro 1.2.3\n"));
}

} // namespace command_line_test
