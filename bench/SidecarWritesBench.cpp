// 1,000 edits of one event on a slow drive (every file write delayed, as a USB stick's flush
// can be): In/Out drag steps, note keystrokes and ripple deletes (four sidecar saves in one
// turn), each run in its own turn of the GUI thread's event loop. Reports the longest turn, the
// time until everything is on disk and the number of writes, with saves that wait for the disk
// (as the stores did) and saves handed to the background writer.
//
// The longest turn is the longest edit handler; the longest stall is the longest gap seen by a
// 1 ms timer on the same thread (every turn counts there: the defaults' own writes too).
// VP_SLOW_WRITE_MS sets the delay of each write (default 10).

#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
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
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{

constexpr int kEdits = 1000;
constexpr double kTurnGoalMs = 16.0;

int slowWriteMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VP_SLOW_WRITE_MS", &ok);
    return ok && ms >= 0 ? ms : 10;
}

struct EditRun {
    double longestTurnMs = 0;
    double longestStallMs = 0;
    double p99TurnMs = 0;
    int longestTurnEdit = 0;
    double secondsUntilOnDisk = 0;
    uint64_t writes = 0;
};

EditRun gWaited, gBackground;

std::vector<EditSegment> segmentsFor(int edit)
{
    EditSegment a;
    a.id = QUuid::createUuid();
    a.startTime = MediaTime::zero();
    a.endTime = MediaTime(600 + edit, 600);
    a.cameraLabel = QStringLiteral("Front");
    EditSegment b = a;
    b.id = QUuid::createUuid();
    b.startTime = MediaTime(1200 + edit, 600);
    b.endTime.reset();
    b.cameraLabel = QStringLiteral("Back");
    return {a, b};
}

EditRun runEdits(EventSidecarStore::Saving saving)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("SavedClips/2024-05-01_12-30-45"));
    QDir().mkpath(folder);
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    const int delay = slowWriteMs();
    auto writer = std::make_shared<OrderedFileWriter>([delay](const QString &path, const QByteArray &bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        return OrderedFileWriter::writeAtomically(path, bytes);
    });
    EventSidecarStore sidecar(writer, saving);
    InOutPointStore points(defaults, sidecar);
    EventNotesStore notes(defaults, sidecar);
    EditSegmentStore segments(defaults, sidecar);

    EditRun result;
    QElapsedTimer total;
    total.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    int edit = 0;
    QString note;
    std::vector<double> turns;
    turns.reserve(kEdits);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QElapsedTimer turn;
        turn.start();
        switch (edit % 3) {
        case 0: // a drag step of the In point
            points.save(MediaTime(edit, 600), MediaTime(60000, 600), folder);
            break;
        case 1: // a keystroke in the notes
            note.append(QLatin1Char('a' + edit % 26));
            notes.setNotes(note, folder);
            break;
        default: // a ripple delete: segments, In/Out, plates and segments again
            segments.save(segmentsFor(edit), folder);
            sidecar.clearInOut(folder);
            sidecar.savePlateTracks(folder, {});
            sidecar.saveEditSegments(folder, segmentsFor(edit + 1));
            break;
        }
        const double ms = turn.nsecsElapsed() / 1e6;
        turns.push_back(ms);
        if (ms > result.longestTurnMs) {
            result.longestTurnMs = ms;
            result.longestTurnEdit = edit;
        }
        if (++edit == kEdits) {
            tick.stop();
            loop.quit();
        }
    });
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QElapsedTimer sinceBeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        result.longestStallMs = std::max(result.longestStallMs, sinceBeat.nsecsElapsed() / 1e6);
        sinceBeat.restart();
    });
    sinceBeat.start();
    heartbeat.start();
    tick.start();
    loop.exec();
    heartbeat.stop();
    std::sort(turns.begin(), turns.end());
    result.p99TurnMs = turns[turns.size() * 99 / 100];
    sidecar.flushAll(); // the viewer closing
    result.secondsUntilOnDisk = total.nsecsElapsed() / 1e9;
    result.writes = writer->writeCount();
    return result;
}

void edits(benchmark::State &state, EventSidecarStore::Saving saving, EditRun &out)
{
    for (auto _ : state) {
        out = runEdits(saving);
        state.SetIterationTime(out.secondsUntilOnDisk);
    }
    state.counters["longestTurnMs"] = out.longestTurnMs;
    state.counters["longestStallMs"] = out.longestStallMs;
    state.counters["writes"] = double(out.writes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark(
        "Sidecar/1000edits/savesWaitForTheDisk",
        [](benchmark::State &s) { edits(s, EventSidecarStore::Saving::waited, gWaited); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "Sidecar/1000edits/backgroundWriter",
        [](benchmark::State &s) { edits(s, EventSidecarStore::Saving::background, gBackground); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%d edits, each write delayed %d ms\n", kEdits, slowWriteMs());
    const auto report = [](const char *label, const EditRun &r) {
        if (r.writes == 0)
            return; // not run (filtered out)
        std::printf("%s: longest GUI-thread turn %.1f ms (edit %d), 99th percentile %.2f ms, longest stall "
                    "%.1f ms, %llu writes, %.1f s until on disk\n",
                    label, r.longestTurnMs, r.longestTurnEdit, r.p99TurnMs, r.longestStallMs,
                    static_cast<unsigned long long>(r.writes), r.secondsUntilOnDisk);
    };
    report("saves waiting for the disk", gWaited);
    report("background writer", gBackground);
    std::printf("goal: every turn under %.0f ms\n", kTurnGoalMs);
    return 0;
}
