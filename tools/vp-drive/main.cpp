// vp-drive: plays a script of user inputs into the real viewer window of an event, offscreen.
//
//   vp-drive FOLDER [--settings FILE] [--size WxH] [--list] SCRIPT|-
//
// The script's commands are described in driver/ViewerDriver.h (and the README). --list prints
// the named elements of the window with their rectangles as JSON, an open alert and its buttons
// among them (after the script, when one is given). The event's pending writes are flushed before
// the program exits. Exit status: 0 when the whole script ran and every save reached the disk, 1
// when a line was bad or its input landed on nothing (its number and a message on standard
// error), a save failed (each file and the reason on standard error) or the event did not open, 2
// for wrong arguments.

#include "driver/ViewerDriver.h"
#include "platform/AppPools.h"
#include "platform/FailedSaves.h"
#include "platform/FileSizeLimit.h"
#include "platform/NativeArguments.h"
#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include "platform/drawing/Fonts.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace
{

const char *const kUsage = "usage: vp-drive FOLDER [--settings FILE] [--size WxH] [--list] SCRIPT|-\n";

int driveUsage()
{
    return toolname::printUsageError(QString::fromLatin1(kUsage), 2);
}

} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-drive");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    Fonts::load();
    const QStringList args = nativearguments::fromCommandLine(argc, argv);
    QString folder, settings, scriptPath;
    QSize size(1280, 800);
    bool list = false, haveScript = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--settings") {
            if (i + 1 >= args.size())
                return driveUsage();
            settings = args[++i];
        } else if (a == u"--size") {
            const QStringList wh = i + 1 < args.size() ? args[++i].split(QLatin1Char('x')) : QStringList();
            if (wh.size() != 2 || wh[0].toInt() < 200 || wh[1].toInt() < 200 || wh[0].toInt() > 8000 ||
                wh[1].toInt() > 8000) {
                std::fprintf(stderr, "%s: --size needs WxH (200...8000)\n", qPrintable(toolname::name()));
                return 2;
            }
            size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (a == u"--list") {
            list = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "%s: unknown option %s\n", qPrintable(toolname::name()), qPrintable(a));
            return 2;
        } else if (folder.isEmpty()) {
            folder = a;
        } else if (!haveScript) {
            scriptPath = a;
            haveScript = true;
        } else {
            return driveUsage();
        }
    }
    if (folder.isEmpty() || (!haveScript && !list))
        return driveUsage();

    QString script;
    if (haveScript) {
        QFile file;
        const bool opened = scriptPath == u"-"
                                ? file.open(stdin, QIODevice::ReadOnly)
                                : (file.setFileName(scriptPath), file.open(QIODevice::ReadOnly));
        if (!opened) {
            std::fprintf(stderr, "%s: cannot read the script %s\n", qPrintable(toolname::name()),
                         qPrintable(scriptPath));
            return 1;
        }
        script = QString::fromUtf8(file.readAll());
    }

    QString error;
    std::unique_ptr<vpdrive::DrivenViewer> viewer =
        vpdrive::DrivenViewer::open(folder, settings, size, &error);
    if (!viewer) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(toolname::name()), qPrintable(error));
        return 1;
    }
    viewer->setOutput([](const QString &line) {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    });
    int status = 0;
    if (const auto bad = viewer->driver().runScript(script)) {
        std::fprintf(stderr, "%s: line %d: %s\n", qPrintable(toolname::name()), bad->line,
                     qPrintable(bad->message));
        status = 1;
    }
    if (list && status == 0)
        viewer->driver().run(QStringLiteral("print elements"));
    viewer.reset(); // flushes the event's pending writes
    // An edit that did not reach the disk fails the run, whatever the window showed.
    if (failedsaves::report("vp-drive") > 0 && status == 0)
        status = 1;
    return status;
}
