// vp-shot: the program's windows drawn offscreen into PNG files, one subcommand per window.
#include "ShotCommands.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace
{

struct Subcommand {
    const char *name;
    int (*run)(const QStringList &args);
    const char *usage;
};

const Subcommand kSubcommands[] = {
    {"viewer", &shot::viewer,
     "vp-shot viewer FOLDER [--settings FILE] [--at T] [--size WxH] [--camera LABEL] [--grid] OUT.png"},
};

int usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const Subcommand &s : kSubcommands)
        std::fprintf(stderr, "  %s\n", s.usage);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    for (const Subcommand &s : kSubcommands)
        if (name == QLatin1String(s.name))
            return s.run(args);
    return usage();
}
