// vp-play: the camera players by hand, or measured headless.
//
//   vp-play FOLDER
//   vp-play FOLDER --headless --rate R --seconds S [--seeks N] [--dump DIR [--dump-every MS]] [--busy N]
//                  [--sink-size WxH]
//
// --busy N keeps N threads busy while the players play, to measure them on a starved machine.
// --dump DIR writes the six pictures of one instant every MS milliseconds (1000 unless told).

#include "HeadlessRun.h"
#include "PlayWindow.h"
#include "platform/AppPools.h"
#include "platform/FileSizeLimit.h"
#include "platform/NativeArguments.h"
#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include "platform/drawing/Fonts.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace
{

const char *const kUsage = "usage: vp-play FOLDER [--headless --rate R --seconds S [--seeks N] [--dump DIR "
                           "[--dump-every MS]] [--busy N] [--sink-size WxH]]\n";

int usage()
{
    // Exit code 2 marks a wrong command line.
    return toolname::printUsageError(QString::fromLatin1(kUsage), 2);
}

const char *const kDetails =
    "\n"
    "Plays an event folder through the viewer model in a window, or with --headless plays\n"
    "its cameras on 640x480 sinks for S seconds at rate R and prints what they did as JSON\n"
    "(playingCpuSeconds: the processor time of the playing stretch alone, without the\n"
    "capacity measurements around it, the threads of --busy or the tool's own looks at\n"
    "the pictures).\n"
    "\n"
    "  --seeks N          N seeks to random times after playing, timed\n"
    "  --busy N           N threads kept busy while the players play\n"
    "  --sink-size WxH    the size the pictures are made for (default 640x480)\n"
    "  --dump DIR         the six pictures of one instant, taken together, as\n"
    "                     DIR/<when>-<label>.png (320x240)\n"
    "  --dump-every MS    one dump every MS milliseconds of the run (default 1000); <when>\n"
    "                     is the second at 1000, otherwise the milliseconds followed by\n"
    "                     \"ms\", zero-padded to the digits of the run's length so names sort\n";

int help()
{
    return toolname::printHelp(QString::fromLatin1(kUsage) + QString::fromLatin1(kDetails));
}

} // namespace

int main(int argc, char **argv)
{
    // Falls back to "vp-play" as the tool's name when argv[0] is missing.
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-play");
    filesizelimit::failWritesInsteadOfEnding();
    HeadlessOptions options;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Advances i past the option's value so the main loop does not read it as an argument. It
        // returns null when the option is the last argument.
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            return help();
        } else if (std::strcmp(a, "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(a, "--rate") == 0 || std::strcmp(a, "--seconds") == 0 ||
                   std::strcmp(a, "--seeks") == 0 || std::strcmp(a, "--dump") == 0 ||
                   std::strcmp(a, "--busy") == 0 || std::strcmp(a, "--dump-every") == 0 ||
                   std::strcmp(a, "--sink-size") == 0) {
            const char *v = next();
            if (!v)
                return usage();
            bool ok = true;
            if (std::strcmp(a, "--rate") == 0)
                options.rate = QString::fromLocal8Bit(v).toFloat(&ok);
            else if (std::strcmp(a, "--seconds") == 0)
                options.seconds = QString::fromLocal8Bit(v).toDouble(&ok);
            else if (std::strcmp(a, "--seeks") == 0)
                options.seeks = QString::fromLocal8Bit(v).toInt(&ok);
            else if (std::strcmp(a, "--busy") == 0)
                options.busyThreads = QString::fromLocal8Bit(v).toInt(&ok);
            else if (std::strcmp(a, "--dump-every") == 0)
                options.dumpEveryMs = QString::fromLocal8Bit(v).toInt(&ok);
            else if (std::strcmp(a, "--sink-size") == 0) {
                const QStringList parts = QString::fromLocal8Bit(v).split(QLatin1Char('x'));
                bool okWidth = false, okHeight = false;
                // "1280x960" splits into two parts and gives 1280 by 960. "640" or "1x2x3" gives
                // an invalid QSize, which leaves both ok flags false.
                options.sinkSize = parts.size() == 2 ? QSize(parts[0].toInt(&okWidth), parts[1].toInt(&okHeight)) : QSize();
                // Each side must parse and lie between 16 and 8192 inclusive, so "8x480" is
                // refused.
                ok = okWidth && okHeight && options.sinkSize.width() >= 16 && options.sinkSize.height() >= 16 &&
                     options.sinkSize.width() <= 8192 && options.sinkSize.height() <= 8192;
            }
            else
                options.dumpDir = nativearguments::fromNative(v);
            // Runs after every option value and checks all fields parsed so far: --seconds 0
            // passes, --seconds -1, --busy 300 or --dump-every 0 give usage.
            if (!ok || options.seconds < 0 || options.seeks < 0 || options.busyThreads < 0 ||
                options.busyThreads > 256 || options.dumpEveryMs < 1)
                return usage();
        } else if (a[0] == '-' || !options.folder.isEmpty()) {
            return usage();
        } else {
            options.folder = nativearguments::fromNative(a);
        }
    }
    // A folder is required in both modes.
    if (options.folder.isEmpty())
        return usage();
    // A path that is not UTF-8 and names nothing yet: refused rather than used under another name.
    if (const std::optional<QString> refused = nativearguments::refusal()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(toolname::name()), qPrintable(*refused));
        return 2;
    }
    // Headless mode needs no widgets, so a QCoreApplication is enough. The pools and program
    // identity are set up after the application object exists, in the same order as the window
    // path below.
    if (headless) {
        QCoreApplication app(argc, argv);
        AppPools pools;
        programidentity::apply();
        return runHeadless(options);
    }
    QApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    // Fonts are loaded only on the window path, before the window is created and drawn.
    Fonts::load(); // once, before the window draws
    PlayWindow window(options.folder);
    window.show();
    return app.exec();
}
