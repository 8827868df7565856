// vp-shot export-dialog: the export options sheet of the real viewer window, or its progress
// sheet, offscreen.
#include "Shot.h"

#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ExportProgressSheet.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace
{
int exportFail(const QString &message, int status = 1)
{
    std::fprintf(stderr, "vp-shot export-dialog: %s\n", qPrintable(message));
    return status;
}

using shot::waitFor;

std::optional<double> seconds(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}
} // namespace

int shot::exportDialog(const QStringList &args)
{
    QString folder, settings, out;
    std::optional<double> in, outPoint, progress;
    int width = 640;
    QString status = QStringLiteral("Encoding video…");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto next = [&](QString &value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--settings")) {
            if (!next(settings))
                return exportFail(QStringLiteral("--settings needs a file"), 2);
        } else if (a == QLatin1String("--in") || a == QLatin1String("--out") ||
                   a == QLatin1String("--progress")) {
            const auto t = next(v) ? seconds(v) : std::nullopt;
            if (!t)
                return exportFail(a + QStringLiteral(" needs a number"), 2);
            (a == QLatin1String("--in") ? in : a == QLatin1String("--out") ? outPoint : progress) = t;
        } else if (a == QLatin1String("--status")) {
            if (!next(status))
                return exportFail(QStringLiteral("--status needs a text"), 2);
        } else if (a == QLatin1String("--width")) {
            width = next(v) ? v.toInt() : 0;
            if (width < 580 || width > 800)
                return exportFail(QStringLiteral("--width needs 580...800"), 2);
        } else if (a.startsWith(QLatin1String("--"))) {
            return exportFail(QStringLiteral("unknown option ") + a, 2);
        } else if (folder.isEmpty()) {
            folder = a;
        } else if (out.isEmpty()) {
            out = a;
        } else {
            return exportFail(QStringLiteral("too many arguments"), 2);
        }
    }
    if (folder.isEmpty() || out.isEmpty())
        return exportFail(
            QStringLiteral("usage: vp-shot export-dialog FOLDER [--settings FILE] [--in T] [--out T] "
                           "[--width W] [--progress P [--status TEXT]] OUT.png"),
            2);
    if (!QFileInfo(folder).isDir())
        return exportFail(QStringLiteral("not a folder: ") + folder);

    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("defaults.json"));
    if (!settings.isEmpty() && !QFile::copy(settings, copy))
        return exportFail(QStringLiteral("cannot read settings: ") + settings);
    UserDefaults defaults(copy);

    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    window.resize(1280, 800);
    window.show();
    if (!waitFor([&] { return window.view() != nullptr; }, 20000))
        return exportFail(QStringLiteral("the event did not open"));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    if (in)
        vm.assignInPoint(MediaTime::fromSeconds(*in));
    if (outPoint)
        vm.assignOutPoint(MediaTime::fromSeconds(*outPoint));

    if (progress) {
        ExportProgressSheet sheet;
        sheet.setProgress(*progress, status);
        sheet.show();
        waitFor([] { return false; }, 100);
        return sheet.grab().toImage().save(out, "PNG") ? 0
                                                       : exportFail(QStringLiteral("cannot write ") + out);
    }

    auto *host = view.findChild<ViewerExportHost *>();
    if (!host)
        return exportFail(QStringLiteral("the viewer has no export"));
    view.runCommand(ViewerControlBar::Command::exportEvent);
    ExportDialogView *dialog = host->dialog();
    if (!dialog)
        return exportFail(QStringLiteral("the export sheet did not open"));
    // As tall as the sheet made itself to fit the 1280 × 800 window.
    dialog->resize(width, dialog->height());
    // The strip's pictures come from the thread pool; give them a moment.
    waitFor(
        [&] {
            for (const EditSegment &s : vm.editSegments())
                if (!vm.cachedThumbnail(s) && !vm.thumbnails().hasFailed(s))
                    return false;
            return true;
        },
        8000);
    waitFor([] { return false; }, 150);
    dialog->resize(width, dialog->height());
    QApplication::processEvents();
    if (!dialog->grab().toImage().save(out, "PNG"))
        return exportFail(QStringLiteral("cannot write ") + out);
    return 0;
}
