// The name a tool prints is the one it was started by: its build name is written as that name
// wherever it stands as a name of its own, and "--help" is asked for before any "--".
#include "platform/ToolName.h"

#include <gtest/gtest.h>

#include <vector>

namespace tool_name_test
{

TEST(ToolName, TheBuildNameIsWrittenAsTheNameTheToolWasStartedBy)
{
    struct Case {
        const char *argv0;
        QString name;
        QString text, named;
    } cases[] = {
        {"/usr/bin/vantorel-inspect", "vantorel-inspect",
         "usage: vp-inspect scan ROOT | vp-inspect cube FILE",
         "usage: vantorel-inspect scan ROOT | vantorel-inspect cube FILE"},
        {"vantorel-inspect", "vantorel-inspect", "vp-inspect: not a folder: /x/vp-inspect/y",
         "vantorel-inspect: not a folder: /x/vp-inspect/y"},
        {"./vantorel-inspect", "vantorel-inspect", "vp-inspect-old and my-vp-inspect stay; vp-inspect.",
         "vp-inspect-old and my-vp-inspect stay; vantorel-inspect."},
        {"/work/build/vp-inspect", "vp-inspect", "usage: vp-inspect scan ROOT",
         "usage: vp-inspect scan ROOT"},
        {"", "vp-inspect", "usage: vp-inspect scan ROOT", "usage: vp-inspect scan ROOT"},
        {nullptr, "vp-inspect", "usage: vp-inspect scan ROOT", "usage: vp-inspect scan ROOT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv0 ? c.argv0 : "(none)");
        toolname::set(c.argv0, "vp-inspect");
        EXPECT_EQ(toolname::name(), c.name);
        EXPECT_EQ(toolname::named(c.text), c.named);
    }
    toolname::set("", ""); // as before: no name
}

TEST(ToolName, HelpIsAskedForByItsOptionsBeforeTheEndOfOptions)
{
    struct Case {
        std::vector<const char *> args;
        bool help;
    } cases[] = {
        {{"tool", "--help"}, true},
        {{"tool", "scan", "-h"}, true},
        {{"tool", "scan", "ROOT", "--help"}, true},
        {{"tool"}, false},
        {{"tool", "help"}, false},
        {{"tool", "--", "--help"}, false},
        {{"tool", "--helpful", "-hx"}, false},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(toolname::asksForHelp(int(c.args.size()), argv.data()), c.help) << c.args.back();
    }
}

} // namespace tool_name_test
