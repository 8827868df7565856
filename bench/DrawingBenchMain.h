#pragma once

#include "platform/drawing/Fonts.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <functional>

// The main of a benchmark program that draws: an offscreen GUI application with the overlay
// fonts loaded, then the benchmarks (those registered statically and any `registerMore` adds
// once the arguments are read).
inline int drawingBenchmarkMain(int argc, char **argv, const std::function<void()> &registerMore = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Fonts::load();
    benchmark::Initialize(&argc, argv);
    if (registerMore)
        registerMore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
