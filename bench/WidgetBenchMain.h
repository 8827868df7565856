#pragma once

#include "platform/drawing/Fonts.h"

#include <benchmark/benchmark.h>

#include <QApplication>

// The main of a benchmark program that shows windows: an offscreen widget application with the
// application's fonts loaded, then the registered benchmarks.
inline int widgetBenchmarkMain(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fonts::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
