// The highlight reel editor, offscreen:
//   - open with 100 clips to first paint: from building the editor screen (controller, list,
//     frame cache) until its window has been painted once; the thumbnails load on workers
//     afterwards and are not waited for;
//   - preview start to first frame: from asking for the preview until the preview sheet's
//     player has put its first composed frame into the sink (two 3 s clips of generated
//     640x480 footage, 1920-wide render).
// The machine's load shows in these figures; run it alone for numbers to compare.

#include "BenchPump.h"
#include "WidgetBenchMain.h"
#include "highlights/CompilationStore.h"
#include "highlights/ReelPreviewPlayer.h"
#include "library/LibraryBookmarks.h"
#include "platform/AppPools.h"
#include "platform/FolderBookmark.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Fonts.h"
#include "sample/SampleFootage.h"
#include "ui/highlights/CompilationView.h"
#include "ui/highlights/ReelClipFrameCache.h"
#include "ui/highlights/ReelPreviewSheet.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace
{
void openWithHundredClips(benchmark::State &state)
{
    QTemporaryDir dir;
    CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
    const Compilation reel = store.createCompilation(QStringLiteral("Bench"));
    Compilation filled = reel;
    for (int i = 0; i < 100; ++i) {
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = dir.filePath(QStringLiteral("missing/event-%1").arg(i));
        clip.eventName = QStringLiteral("Event %1").arg(i);
        clip.cameraLabel = QStringLiteral("Front");
        clip.inSeconds = i;
        clip.outSeconds = i + 4.5;
        clip.burnMap = i % 2;
        filled.clips.push_back(clip);
    }
    store.update(filled);
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CompilationView view(store, reel.id, defaults, AppPools::current(), {});
        view.resize(1280, 800);
        view.show();
        const QImage painted = view.grab().toImage();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(painted.constBits());
    }
}
BENCHMARK(openWithHundredClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void previewToFirstFrame(benchmark::State &state)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 6;
    spec.fps = 30;
    spec.size = QSize(640, 480);
    spec.cameras = QStringList{QStringLiteral("front")};
    QString error;
    const QString folder = sample::writeEvent(dir.path(), spec, &error);
    CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
    const Compilation reel = store.createCompilation(QStringLiteral("Bench"));
    for (double in : {0.0, 3.0}) {
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = folder;
        clip.cameraLabel = QStringLiteral("Front");
        clip.inSeconds = in;
        clip.outSeconds = in + 3;
        clip.transition = ClipTransition::crossDissolve;
        store.addClip(clip, reel.id);
    }
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // The event lies in a library folder: a reel looks for its clips' events only there.
    const FolderBookmark::Volumes volumes = FolderBookmark::systemVolumes();
    LibraryBookmarks(defaults, volumes).save({dir.path()});
    for (auto _ : state) {
        CompilationView view(store, reel.id, defaults, AppPools::current(), {});
        view.resize(1280, 800);
        view.show();
        QElapsedTimer timer;
        timer.start();
        view.controller().startPreview();
        const bool shown = pumpUntil(
            [&] { return view.previewSheet() && view.previewSheet()->player().shownFrame() >= 0; }, 30000);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!shown) {
            const QString why = view.controller().exportError().value_or(QStringLiteral("none shown"));
            state.SkipWithError(qPrintable(QStringLiteral("no preview frame: ") + why));
        }
        view.controller().previewClosed();
        QApplication::processEvents();
    }
}
BENCHMARK(previewToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    return widgetBenchmarkMain(argc, argv);
}
