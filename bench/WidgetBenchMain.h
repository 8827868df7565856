#pragma once

#include "DrawingBenchMain.h"

#include <QApplication>

// The main of a benchmark program that shows windows: a widget application.
inline int widgetBenchmarkMain(int argc, char **argv)
{
    return benchmarkMainWith<QApplication>(argc, argv);
}
