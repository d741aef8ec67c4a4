/*
 * Counts the CPUs in this process's affinity mask, else the hardware's, and at least 1.
 */
#include "packer/ordered_work.h"

#include <sched.h>

unsigned DefaultThreads() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}
