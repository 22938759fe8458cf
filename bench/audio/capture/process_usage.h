#pragma once

#include <sys/resource.h>

namespace kiv::bench {

// What this whole process (every thread) has used so far: CPU time, and the times a thread gave up
// the CPU to wait, which is what a capture that wakes often pays for most.
struct ProcessUsage {
    double cpuSeconds = 0;
    long wakeUps = 0;

    static ProcessUsage now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
        return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
    }
};

}  // namespace kiv::bench
