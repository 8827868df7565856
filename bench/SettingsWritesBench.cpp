// 1,000 edits of one event paced at 16 ms, as a user drags, types and clicks: In/Out drag steps,
// note keystrokes, cuts and tag clicks through the real per-event stores, a settings switch
// flipped every 50 edits, on a settings file that already holds a large library's entries. A
// 16 ms heartbeat timer runs beside them on the GUI thread; how late it fires is the stall a
// user feels, and the longest one is the longest GUI-thread turn. Run with every file write on
// a plain disk and with each write slowed (VP_SLOW_WRITE_MS, default 100, as a USB stick's
// flush can be). Reports the longest turn, the settings-file writes and the sidecar writes.

#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{

constexpr int kEdits = 1000;
constexpr int kPaceMs = 16;

int slowWriteMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VP_SLOW_WRITE_MS", &ok);
    return ok && ms >= 0 ? ms : 100;
}

struct Run {
    double longestTurnMs = 0; // the heartbeat's longest lateness
    uint64_t settingsWrites = 0;
    uint64_t sidecarWrites = 0;
    double secondsUntilOnDisk = 0;
    bool ran = false;
};

Run gPlain, gSlow;

std::vector<EditSegment> segmentsFor(int edit)
{
    EditSegment a;
    a.id = QUuid::createUuid();
    a.startTime = MediaTime::zero();
    a.endTime = MediaTime(600 + edit, 600);
    a.cameraLabel = QStringLiteral("Front");
    EditSegment b = a;
    b.id = QUuid::createUuid();
    b.startTime = MediaTime(600 + edit, 600);
    b.endTime.reset();
    return {a, b};
}

// A settings document as a library of 2,000 events leaves it: per-event names and tags.
void fillSettings(const QString &path)
{
    Json names = Json::object(), tags = Json::object();
    for (int i = 0; i < 2000; ++i) {
        const std::string key = "/media/user/DRIVE/TeslaCam/SavedClips/2024-01-01_00-" + std::to_string(i);
        names[key] = "Event " + std::to_string(i);
        tags[key] = Json::array({"red", "blue"});
    }
    Json doc = Json::object();
    doc["ClipCustomNames"] = names;
    doc["ClipEventTags"] = tags;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(json::dump(doc));
}

Run runEdits(int delayMs)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("SavedClips/2024-05-01_12-30-45"));
    QDir().mkpath(folder);
    const QString settingsPath = dir.filePath(QStringLiteral("defaults.json"));
    fillSettings(settingsPath);
    auto settingsWrites = std::make_shared<std::atomic<uint64_t>>(0);
    auto writer = std::make_shared<OrderedFileWriter>(
        [delayMs, settingsPath, settingsWrites](const QString &path, const QByteArray &bytes) {
            if (path == settingsPath)
                ++*settingsWrites;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            return OrderedFileWriter::writeAtomically(path, bytes);
        });
    UserDefaults defaults(settingsPath, writer);
    EventSidecarStore sidecar(writer, EventSidecarStore::Saving::background);
    InOutPointStore points(defaults, sidecar);
    EventNotesStore notes(defaults, sidecar);
    EditSegmentStore segments(defaults, sidecar);
    EventTagStore tags(defaults, sidecar);

    Run result;
    result.ran = true;
    QElapsedTimer total;
    total.start();
    QEventLoop loop;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(kPaceMs);
    int edit = 0;
    QString note;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        switch (edit % 4) {
        case 0: // a drag step of the In point
            points.save(MediaTime(edit, 600), MediaTime(60000, 600), folder);
            break;
        case 1: // a keystroke in the notes
            note.append(QLatin1Char('a' + edit % 26));
            notes.setNotes(note, folder);
            break;
        case 2: // a cut
            segments.save(segmentsFor(edit), folder);
            break;
        default: // a tag clicked
            tags.setTags(edit % 8 == 3 ? QSet<EventTag>{EventTag::red} : QSet<EventTag>{}, folder);
            break;
        }
        if (edit % 50 == 0) // a settings switch
            defaults.setBool(QStringLiteral("showGMeter"), edit % 100 == 0);
        if (++edit == kEdits) {
            pace.stop();
            loop.quit();
        }
    });
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kPaceMs);
    QElapsedTimer sinceBeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double late = sinceBeat.nsecsElapsed() / 1e6 - kPaceMs;
        result.longestTurnMs = std::max(result.longestTurnMs, late);
        sinceBeat.restart();
    });
    sinceBeat.start();
    heartbeat.start();
    pace.start();
    loop.exec();
    heartbeat.stop();
    defaults.sync();
    sidecar.flushAll();
    result.secondsUntilOnDisk = total.nsecsElapsed() / 1e9;
    result.settingsWrites = settingsWrites->load();
    result.sidecarWrites = writer->writeCount() - result.settingsWrites;
    return result;
}

void edits(benchmark::State &state, int delayMs, Run &out)
{
    for (auto _ : state) {
        out = runEdits(delayMs);
        state.SetIterationTime(out.secondsUntilOnDisk);
    }
    state.counters["longestTurnMs"] = out.longestTurnMs;
    state.counters["settingsWrites"] = double(out.settingsWrites);
    state.counters["sidecarWrites"] = double(out.sidecarWrites);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Settings/1000edits16ms/plainDisk",
                                 [](benchmark::State &s) { edits(s, 0, gPlain); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Settings/1000edits16ms/slowedFlush",
                                 [](benchmark::State &s) { edits(s, slowWriteMs(), gSlow); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto report = [](const char *label, const Run &r) {
        if (!r.ran)
            return;
        std::printf("%s: longest GUI-thread turn %.1f ms, %llu settings writes, %llu sidecar writes, %.1f s "
                    "until on disk\n",
                    label, r.longestTurnMs, static_cast<unsigned long long>(r.settingsWrites),
                    static_cast<unsigned long long>(r.sidecarWrites), r.secondsUntilOnDisk);
    };
    std::printf("%d edits paced at %d ms\n", kEdits, kPaceMs);
    report("plain disk", gPlain);
    std::printf("each write slowed by %d ms:\n", slowWriteMs());
    report("slowed flush", gSlow);
    return 0;
}
