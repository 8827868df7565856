#pragma once

#include "platform/AppPools.h"
#include "platform/drawing/Fonts.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <functional>

// The main of a benchmark program: an offscreen application of class App (QGuiApplication to
// draw, QApplication to show windows) with the application's fonts loaded, then the benchmarks
// (those registered statically and any `registerMore` adds once the arguments are read).
template <class App>
int benchmarkMainWith(int argc, char **argv, const std::function<void()> &registerMore = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    AppPools pools;
    Fonts::load();
    benchmark::Initialize(&argc, argv);
    if (registerMore)
        registerMore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The main of a benchmark program that draws.
inline int drawingBenchmarkMain(int argc, char **argv, const std::function<void()> &registerMore = {})
{
    return benchmarkMainWith<QGuiApplication>(argc, argv, registerMore);
}
