// Reading outside JSON documents packed with small keys ("1a2b":0 entries), at the sizes a planted
// file can reach: event.json at its 1 MiB cap, sidecars of 4 MiB and at their 32 MiB cap, and a
// 64 MiB settings document (its cap). Each read must stay near linear in the document; a reader
// whose object inserts scan every earlier key needs about 50 s for the first and hours for the
// others. A plain parse of the same bytes into nlohmann's sorted `json` is the yardstick.

#include "model/EventMetadata.h"
#include "model/EventSidecar.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace
{

QByteArray manyKeys(qsizetype bytes, const QByteArray &members)
{
    QByteArray doc = "{";
    doc.reserve(bytes + members.size() + 16);
    for (uint32_t i = 0; doc.size() + members.size() + 16 < bytes; ++i)
        doc += '"' + QByteArray::number(i, 16) + "\":0,";
    return doc + members + "}";
}

void eventJson(benchmark::State &state)
{
    const QByteArray doc = manyKeys(1 << 20, R"("city":"Oslo")");
    for (auto _ : state) {
        const auto metadata = EventMetadata::fromBytes(doc);
        if (!metadata || metadata->city != QStringLiteral("Oslo"))
            state.SkipWithError("wrong result");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

void sidecar(benchmark::State &state)
{
    const QByteArray doc = manyKeys(state.range(0) << 20, R"("version":1,"name":"Trip")");
    for (auto _ : state) {
        const auto record = EventSidecar::decode(doc);
        if (!record || record->name != QStringLiteral("Trip"))
            state.SkipWithError("wrong result");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

void settings(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UserDefaults.json"));
    const QByteArray doc = manyKeys((64 << 20) - 64, R"("LibraryTab":"events")");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(doc) != doc.size()) {
        state.SkipWithError("cannot write the document");
        return;
    }
    file.close();
    for (auto _ : state) {
        UserDefaults defaults(path);
        if (defaults.string(QStringLiteral("LibraryTab")) != QStringLiteral("events"))
            state.SkipWithError("wrong result");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

void plainParse(benchmark::State &state)
{
    const QByteArray doc = manyKeys(state.range(0) << 20, R"("version":1)");
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

} // namespace

BENCHMARK(eventJson)->Unit(benchmark::kMillisecond);
BENCHMARK(sidecar)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(settings)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(plainParse)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
