// Processor time for tests that bound how long work takes. Wall time on a
// loaded machine measures the machine, not the code; processor time does not
// grow with the load.
#pragma once

#include <sys/resource.h>
#include <time.h>

namespace base_testing {

// Processor seconds the calling thread has used.
inline double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds (user and system) of the child processes that ended and
// were waited for, their own waited-for children included.
inline double children_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  const auto seconds = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

}  // namespace base_testing
