#pragma once

#include <QString>

// The headless measurement of vp-play: plays an event on sinks of 640x480 and prints one JSON
// object. Returns the process exit code.
struct HeadlessOptions {
    QString folder;
    float rate = 1;
    double seconds = 10;
    int seeks = 0;
    QString dumpDir; // empty: no pictures
};
int runHeadless(const HeadlessOptions &options);
