#pragma once

#include <sys/resource.h>

// Processor seconds (user and system, every thread) of this process (RUSAGE_SELF) or of its
// children waited for (RUSAGE_CHILDREN).
inline double processCpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 + double(usage.ru_stime.tv_sec) +
           usage.ru_stime.tv_usec / 1e6;
}

// The largest resident memory this process has had, in MB.
inline double peakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
