#pragma once

// For the rows run on one CPU: every thread of this process pinned to one
// CPU, and a simulator of the row's own started there (a child inherits the
// affinity), as in a container limited to one CPU or on a single-core
// board. Both undone when the row ends. The CPU is VX_BENCH_CPU, else the
// last one this process may use.

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimulatorProcess.h"

namespace vxbench {

// vxsim's options for the program's rows, set by runBenchmarks.
inline std::vector<std::string> simulatorOptions;

inline void pinEveryThread(const cpu_set_t& set) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) throw std::runtime_error("cannot list this process's threads");
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        ::sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof set, &set);
    }
    ::closedir(tasks);
}

class OneCpu {
public:
    explicit OneCpu(SimulatorProcess*& current) : current_(current), outer_(current) {
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0)
            throw std::runtime_error("cannot read the affinity");
        int cpu = CPU_SETSIZE - 1;
        if (const char* chosen = std::getenv("VX_BENCH_CPU"))
            cpu = std::atoi(chosen);
        else
            while (cpu > 0 && !CPU_ISSET(cpu, &before_)) --cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinEveryThread(one);
        own_ = std::make_unique<SimulatorProcess>(simulatorOptions);
        current_ = own_.get();
    }
    ~OneCpu() {
        current_ = outer_;
        own_.reset();
        pinEveryThread(before_);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    SimulatorProcess*& current_;
    SimulatorProcess* outer_;
    cpu_set_t before_;
    std::unique_ptr<SimulatorProcess> own_;
};

}  // namespace vxbench
