// What the street addresses cost an event export: the same export of a generated drive with the
// addresses looked up on a loopback address service (answers after a service-like delay, the
// program's real one-request-a-second pace, nothing cached) and without addresses, back to back
// in the same round, VP_ADDRESS_BENCH_ROUNDS times (default 1), alternating which goes first.
//
// The event: VP_ADDRESS_BENCH_SECONDS (default 120) of 1280x960 36 fps front footage with the
// sample drive's telemetry; exported with the map every 0.5 s, the telemetry bar and the timestamp.
// Prints both wall times, their ratio (the goal: below 1.05), the requests sent and the
// distance driven; nothing is asserted.

#include "../tests/support/MapTestServer.h"
#include "platform/AppPools.h"

#include "model/ExportConfiguration.h"
#include "platform/map/AddressLookupRule.h"
#include "platform/map/NominatimGeocoder.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/export/ExportMapPhase.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>

namespace
{
struct Drive {
    QTemporaryDir dir;
    QString folder;
    double seconds = 120;
    EventExportInputs inputs;
    double metres = 0;
};

Drive &drive()
{
    static Drive d = [] {
        Drive made;
        if (qEnvironmentVariableIsSet("VP_ADDRESS_BENCH_SECONDS"))
            made.seconds = qEnvironmentVariable("VP_ADDRESS_BENCH_SECONDS").toDouble();
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = std::max(1, int(std::ceil(made.seconds / 60)));
        spec.secondsPerMinute = made.seconds / spec.minutes;
        spec.size = QSize(1280, 960);
        spec.fps = 36;
        spec.cameras = {QStringLiteral("front")};
        made.folder = sample::writeEvent(made.dir.path(), spec);
        EventExportInputs &in = made.inputs;
        in.folder = made.folder;
        in.cameraSources = CameraSources::resolve(made.folder);
        const std::vector<TelemetrySample> samples =
            TelemetryLoader::loadTelemetry(made.folder, in.cameraSources.minuteDurations());
        in.telemetry = TelemetryTrack::whole(samples);
        EditSegment s;
        s.id = QUuid::createUuid();
        s.cameraLabel = "Front";
        s.startTime = MediaTime::zero();
        in.segments = {s};
        in.sourceDuration = MediaTime::fromSeconds(made.seconds);
        in.timelineDuration = in.sourceDuration;
        in.cachedFrameRate = 36;
        in.cachedVideoSize = QSizeF(1280, 960);
        const TelemetrySample *last = nullptr;
        for (const TelemetrySample &sample : samples) {
            if (!ExportMapPhase::hasUsablePosition(sample))
                continue;
            if (last)
                made.metres += AddressLookupRule::distanceMetres({last->latitude, last->longitude},
                                                                 {sample.latitude, sample.longitude});
            last = &sample;
        }
        return made;
    }();
    return d;
}

// Answers as the public service does: the road changes every 0.001° of latitude.
MapTestServer::Reply nominatimReply(const MapTestServer::Request &request)
{
    const QUrlQuery query(QUrl(QString::fromLatin1(request.path)).query());
    const double lat = query.queryItemValue(QStringLiteral("lat")).toDouble();
    MapTestServer::Reply reply;
    reply.delayMs = 120;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = QStringLiteral(R"({"place_id":1,"address":{"road":"Road %1","town":"Townsville"}})")
                     .arg(std::floor(lat * 1000))
                     .toUtf8();
    return reply;
}

double runExport(ReverseGeocoder *geocoder, const QString &out)
{
    ExportConfiguration config;
    config.burnMap = true;
    config.burnTelemetryBar = true;
    config.burnTimestamp = true;
    config.mapRefreshInterval = 0.5;
    const EventExportInputs &inputs = drive().inputs; // made before the clock starts
    EventExport job;
    job.setGeocoder(geocoder); // none: the program's, which is off here
    QEventLoop loop;
    QObject::connect(&job, &EventExport::finished, [&](const auto &e) {
        if (e)
            std::fprintf(stderr, "export failed: %s\n", qPrintable(e->errorDescription()));
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    job.start(inputs, config, out);
    loop.exec();
    return clock.elapsed() / 1000.0;
}

void ExportWithAddresses(benchmark::State &state)
{
    QTemporaryDir out;
    MapTestServer server(nominatimReply);
    int rounds = 0;
    double with = 0;
    double without = 0;
    for (auto _ : state) {
        NominatimGeocoder::Options options;
        options.baseUrl = server.base();
        options.userAgent = "Vantorel-Pro/bench";
        options.online = true; // and no cache: every lookup goes to the service
        NominatimGeocoder geocoder(options);
        const int before = server.requests();
        double w = 0;
        double wo = 0;
        if (rounds % 2 == 0) {
            w = runExport(&geocoder, out.filePath("with.mp4"));
            wo = runExport(nullptr, out.filePath("without.mp4"));
        } else {
            wo = runExport(nullptr, out.filePath("without.mp4"));
            w = runExport(&geocoder, out.filePath("with.mp4"));
        }
        ++rounds;
        with += w;
        without += wo;
        const int requests = server.requests() - before;
        std::fprintf(stderr,
                     "round %d: %.0f s of drive, %.0f m; with addresses %.2f s (%d requests), without "
                     "%.2f s, ratio %.3f\n",
                     rounds, drive().seconds, drive().metres, w, requests, wo, w / wo);
        state.counters["with_s"] = with / rounds;
        state.counters["without_s"] = without / rounds;
        state.counters["ratio"] = with / without;
        state.counters["requests"] = requests;
    }
}
} // namespace

BENCHMARK(ExportWithAddresses)
    ->Iterations(std::max(1, qEnvironmentVariableIntValue("VP_ADDRESS_BENCH_ROUNDS")))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
