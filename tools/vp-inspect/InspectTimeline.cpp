#include "Inspect.h"

#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "viewer/EditTimelineJson.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

int inspectTimeline(const QStringList &args)
{
    QString folder;
    std::vector<double> at;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--at") && i + 1 < args.size()) {
            bool ok = false;
            const double t = args[++i].toDouble(&ok);
            if (!ok || !std::isfinite(t))
                return inspect::fail(QStringLiteral("not a time in seconds: ") + args[i]);
            at.push_back(t);
        } else if (folder.isEmpty() && !args[i].startsWith(QStringLiteral("--"))) {
            folder = args[i];
        } else {
            return inspect::fail(QStringLiteral("usage: vp-inspect timeline FOLDER [--at SECONDS]..."));
        }
    }
    if (folder.isEmpty())
        return inspect::fail(QStringLiteral("usage: vp-inspect timeline FOLDER [--at SECONDS]..."));
    if (!QFileInfo(folder).isDir())
        return inspect::fail(QStringLiteral("not a folder: ") + folder);

    // The model writes what it restores (In and Out, the audio mix, a recovered trash
    // snapshot); it gets a copy of the program's user defaults and a sidecar store that never
    // writes, so inspecting changes nothing.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("defaults.json"));
    const QString appDefaults = UserDefaults::defaultFilePath();
    if (QFileInfo(appDefaults).isFile())
        QFile::copy(appDefaults, copy);
    UserDefaults defaults(copy);
    EventSidecarStore sidecar;
    sidecar.setReadOnly(true);
    ManualScheduler scheduler; // never advanced: no delayed save runs

    // Players without decoding: each item is as long as its camera's composition.
    VirtualClock clock;
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
    const CameraSources cameraSources = CameraSources::resolve(folder);
    const ViewerSources sources =
        ViewerSources::fromCameraSources(folder, cameraSources, cameraSources.minuteDurations(), {});
    ViewerViewModel model(sources, env);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    const EditState &edit = model.editState();
    Json out = editTimelineJson(model);
    Json points = Json::array();
    for (double t : at) {
        Json item = Json::object();
        item["timeline"] = inspect::number(t);
        item["source"] = inspect::number(edit.sourceSeconds(t));
        item["replay"] = EditSegment::isReplay(t, edit.segments, edit.sourceDuration);
        points.push_back(std::move(item));
    }
    out["at"] = points;
    return inspect::print(out);
}
