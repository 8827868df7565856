#pragma once

#include "model/CameraSources.h"
#include "model/ExportConfiguration.h"
#include "model/LUTData.h"
#include "telemetry/TelemetryLoader.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRectF>
#include <QUuid>

#include <cstdio>

// The export benchmarks' look, settings and run on 1280x960 36 fps footage.

// A 33-point LUT that grades every colour a little.
inline LUTData lookLUT()
{
    constexpr int n = 33;
    LUTData lut;
    lut.name = "bench";
    lut.dimension = n;
    QByteArray data;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float v[4] = {float(r) / (n - 1) * 0.95f + 0.03f, float(g) / (n - 1),
                                    float(b) / (n - 1) * 0.9f, 1};
                data.append(reinterpret_cast<const char *>(v), sizeof v);
            }
    lut.cubeData = data;
    return lut;
}

// A rendered export of the front camera with every overlay, the LUT and two plate tracks moving
// over `seconds`.
inline ExportConfiguration renderedConfiguration(double seconds)
{
    ExportConfiguration c;
    c.burnTelemetryBar = c.burnGMeter = c.burnZBounce = c.burnEnergyBar = c.burnHUD = true;
    c.burnMap = c.burnTimestamp = c.burnPromoBadge = true;
    c.blurLicensePlates = true;
    c.activeLUT = lookLUT();
    for (int i = 0; i < 2; ++i) {
        PlateTrack t;
        t.cameraLabel = "Front";
        t.keyframes.push_back({QRectF(0.2 + 0.4 * i, 0.6, 0.12, 0.06), MediaTime::zero()});
        t.keyframes.push_back({QRectF(0.25 + 0.4 * i, 0.62, 0.12, 0.06), MediaTime::fromSeconds(seconds)});
        c.plateTracks.push_back(t);
    }
    return c;
}

// Exports the first `seconds` of the event folder's front camera (one segment) with `config`
// into `out`, telemetry loaded first when asked; returns the wall seconds from the export's start
// to its end (the telemetry's load not counted). *ok tells whether it succeeded.
inline double runExport(const ExportConfiguration &config, const QString &out, const QString &folder,
                        double seconds, bool withTelemetry, bool *ok = nullptr)
{
    EventExportInputs in;
    in.folder = folder;
    in.cameraSources = CameraSources::resolve(folder);
    if (withTelemetry) {
        in.telemetry =
            TelemetryTrack::whole(TelemetryLoader::loadTelemetry(folder, in.cameraSources.minuteDurations()));
        in.hasAutopilotTier = true;
    }
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = "Front";
    s.startTime = MediaTime::zero();
    in.segments = {s};
    in.sourceDuration = MediaTime::fromSeconds(seconds);
    in.timelineDuration = in.sourceDuration;
    in.cachedFrameRate = 36;
    in.cachedVideoSize = QSizeF(1280, 960);
    in.badgeImage = QImage(120, 40, QImage::Format_ARGB32_Premultiplied);
    in.badgeImage.fill(Qt::white);
    EventExport job;
    QEventLoop loop;
    bool succeeded = false;
    QObject::connect(&job, &EventExport::finished, [&](const auto &e) {
        if (e)
            std::fprintf(stderr, "export failed: %s\n", qPrintable(e->errorDescription()));
        succeeded = !e;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    job.start(in, config, out);
    // Sleeps until the export posts its outcome (no polling that would take a core from it).
    loop.exec();
    if (ok)
        *ok = succeeded;
    return clock.elapsed() / 1000.0;
}
