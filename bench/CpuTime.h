// CPU time as the benchmarks count it: user plus system seconds.
#pragma once

#include <sys/resource.h>

// The user and system seconds of a resource record (of this process, or of a
// child from wait4).
inline double CpuSeconds(const rusage &ru)
{
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// This process's CPU seconds so far.
inline double SelfCpu()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return CpuSeconds(ru);
}
