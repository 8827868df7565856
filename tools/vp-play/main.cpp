// vp-play: the camera players by hand, or measured headless.
//
//   vp-play FOLDER
//   vp-play FOLDER --headless --rate R --seconds S [--seeks N] [--dump DIR] [--busy N]
//
// --busy N keeps N threads busy while the players play, to measure them on a starved machine.

#include "HeadlessRun.h"
#include "PlayWindow.h"
#include "platform/NativeArguments.h"
#include "platform/ProgramIdentity.h"
#include "platform/drawing/Fonts.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace
{

int usage()
{
    std::fprintf(
        stderr,
        "usage: vp-play FOLDER [--headless --rate R --seconds S [--seeks N] [--dump DIR] [--busy N]]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    HeadlessOptions options;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (std::strcmp(a, "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(a, "--rate") == 0 || std::strcmp(a, "--seconds") == 0 ||
                   std::strcmp(a, "--seeks") == 0 || std::strcmp(a, "--dump") == 0 ||
                   std::strcmp(a, "--busy") == 0) {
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
            else
                options.dumpDir = nativearguments::fromNative(v);
            if (!ok || options.seconds < 0 || options.seeks < 0 || options.busyThreads < 0 ||
                options.busyThreads > 256)
                return usage();
        } else if (a[0] == '-' || !options.folder.isEmpty()) {
            return usage();
        } else {
            options.folder = nativearguments::fromNative(a);
        }
    }
    if (options.folder.isEmpty())
        return usage();
    // A path that is not UTF-8 and names nothing yet: refused rather than used under another name.
    if (const std::optional<QString> refused = nativearguments::refusal()) {
        std::fprintf(stderr, "vp-play: %s\n", qPrintable(*refused));
        return 2;
    }
    if (headless) {
        QCoreApplication app(argc, argv);
        programidentity::apply();
        return runHeadless(options);
    }
    QApplication app(argc, argv);
    programidentity::apply();
    Fonts::load(); // once, before the window draws
    PlayWindow window(options.folder);
    window.show();
    return app.exec();
}
