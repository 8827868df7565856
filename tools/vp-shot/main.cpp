// vp-shot: builds the program's real windows offscreen and saves them as PNG pictures.
//
//   vp-shot library [--settings FILE] [--size WxH] [--select N] [--hover N] [--search TEXT]
//                   [--open-event N] OUT.png
//   vp-shot help [--search TEXT] OUT.png
//   vp-shot whatsnew [--auto 0|1] OUT.png
//   vp-shot viewer FOLDER [--settings FILE] [--at T] [--size WxH] [--camera LABEL] [--grid] [--audio-panel]
//                  [--open tags|rename|anglePicker|deleteFromDisk|trash|lut|plate] [--plate-track
//                  X,Y,W,H[@T]]... [--cut T:CAMERA]... [--lut FILE.cube]
//                  [--trim CUT[:FRAMES]] [--slip SEGMENT] [--timeline-only [--zoom Z]] OUT.png
//   vp-shot export-dialog FOLDER [--settings FILE] [--in T] [--out T] [--width W] [--progress P] OUT.png
//   vp-shot reel --store FILE (--id UUID | --name NAME) [--size WxH] [--open preview|send] OUT.png
//
// Every subcommand also takes --palette light|dark (the desktop palette the windows are drawn
// in; the platform's own without it). One subcommand per screen; see Shot.h.

#include "Shot.h"
#include "platform/AppPools.h"
#include "platform/FileSizeLimit.h"
#include "platform/NativeArguments.h"

#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include "platform/drawing/Fonts.h"
#include "sample/DesktopPalettes.h"
#include "ui/common/SelectionInk.h"

#include <QApplication>

#include <cstdio>

namespace
{
const char *const kUsage =
    "usage: vp-shot library [--settings FILE] [--size WxH] [--select N] [--hover N] "
    "[--search TEXT] [--open-event N] OUT.png\n"
    "       vp-shot help [--search TEXT] OUT.png\n"
    "       vp-shot whatsnew [--auto 0|1] OUT.png\n"
    "       vp-shot viewer FOLDER [--settings FILE] [--at T] [--size WxH] [--camera LABEL] "
    "[--grid] [--audio-panel] [--open WHAT] [--plate-track X,Y,W,H[@T]]... [--cut T:CAMERA]... [--lut "
    "FILE.cube] "
    "[--trim CUT[:FRAMES]] [--slip SEGMENT] [--timeline-only] [--zoom Z] OUT.png\n"
    "       vp-shot export-dialog FOLDER [--settings FILE] [--in T] [--out T] [--width W] "
    "[--progress P [--status TEXT]] OUT.png\n"
    "       vp-shot reel --store FILE (--id UUID | --name NAME) [--size WxH] [--open preview|send] "
    "OUT.png\n"
    "Every subcommand also takes --palette light|dark.\n";
} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-shot");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    Fonts::load(); // once, before any window draws
    // Selected rows read on the selection colour as in the program, whatever --palette gives.
    new SelectionInk(&app);
    QStringList args = nativearguments::fromCommandLine(argc, argv);
    // An output that is not UTF-8 and names nothing yet: refused rather than saved under another name.
    if (const std::optional<QString> refused = nativearguments::refusal()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(toolname::name()), qPrintable(*refused));
        return 2;
    }
    // Every subcommand's windows are drawn in the palette asked for: taken here, once for all.
    for (qsizetype i = args.indexOf(QStringLiteral("--palette")); i >= 0;
         i = args.indexOf(QStringLiteral("--palette"))) {
        const auto palette = i + 1 < args.size() ? sample::desktopPaletteNamed(args[i + 1]) : std::nullopt;
        if (!palette) {
            std::fprintf(stderr, "--palette wants light or dark\n");
            return 2;
        }
        QApplication::setPalette(sample::desktopPalette(*palette));
        args.remove(i, 2);
    }
    const QString command = args.value(0);
    if (command == u"library")
        return shot::library(args.mid(1));
    if (command == u"help")
        return shot::help(args.mid(1));
    if (command == u"whatsnew")
        return shot::whatsNew(args.mid(1));
    if (command == u"viewer")
        return shot::viewer(args.mid(1));
    if (command == u"export-dialog")
        return shot::exportDialog(args.mid(1));
    if (command == u"reel")
        return shot::reel(args.mid(1));
    return toolname::printUsageError(QString::fromLatin1(kUsage), 2);
}
