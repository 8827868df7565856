#pragma once

#include <QSize>
#include <QString>

// The headless measurement of vp-play: plays an event on sinks of 640x480 (or sinkSize) and prints one JSON
// object: frames presented and dropped per camera, the worst spread between the cameras, the
// pace of the clock against the wall clock, seek times, and the same through the viewer model. Returns the
// process exit code.
struct HeadlessOptions {
    QString folder;
    float rate = 1;
    double seconds = 10;
    int seeks = 0;
    int busyThreads = 0; // threads kept busy while the players play, to starve them of CPU
    QString dumpDir;     // empty: no pictures
    // The six pictures of one instant every dumpEveryMs of the run, named "<second>-<label>.png"
    // at 1000 ms, "<milliseconds>ms-<label>.png" (zero-padded to sort) at any other interval.
    int dumpEveryMs = 1000;
    // The size the pictures are made for: 640x480 shows 1280x960 cameras at exactly half, the
    // fast path; other sizes measure the general one.
    QSize sinkSize{640, 480};
};
int runHeadless(const HeadlessOptions &options);
