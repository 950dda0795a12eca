#pragma once

// Reading many pages at once: a few threads, each through a copy of the
// document of its own.
#include "base/thread_pool.hpp"
#include "pdf/document.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>

namespace varnosta::redact {

// read(copy, i, thread) for every i below `count`, several at a time: each
// of a few threads reads through a copy of the document of its own. None
// stands where no thread gave an answer (none ran, or one ran out of
// memory): the caller reads those itself.
template <typename Answer, typename Read>
std::vector<std::optional<Answer>> read_on_threads(const pdf::CosDocument& document, std::size_t count,
                                                   std::size_t threads, const Read& read) {
  std::vector<std::optional<Answer>> answers(count);
  if (threads < 2) return answers;
  std::vector<pdf::CosDocument> copies(threads, document);
  std::atomic<std::size_t> next = 0;
  std::latch finished(static_cast<std::ptrdiff_t>(threads));
  base::ThreadPool pool(threads, "vn-redact-read-", "vn-read-");
  for (std::size_t t = 0; t < threads; ++t) {
    const bool queued = pool.submit([&, t] {
      try {
        for (std::size_t i = next++; i < count; i = next++) answers[i] = read(copies[t], i, t);
      } catch (...) {
      }
      finished.count_down();
    });
    if (!queued) finished.count_down();
  }
  finished.wait();
  return answers;
}

// How many threads read `count` pages: none below 16 pages, at most
// `most`, and one processor left to the rest of the program.
inline std::size_t reading_threads(std::size_t count, std::size_t most = 4) {
  constexpr std::size_t pages_per_thread = 8;
  return std::min<std::size_t>({most, std::max(1U, std::thread::hardware_concurrency()) - 1, count / pages_per_thread});
}

// The processors this process may run on: fewer than the machine has where
// it is bound to some of them (taskset, a container's processor set).
inline std::size_t usable_processors() {
  std::size_t processors = std::max(1U, std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = std::min<std::size_t>(processors, static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed))));
  }
  return processors;
}

// reading_threads for work that a single processor does cheaper in turn
// than on threads that take turns on it: as many as the processors this
// process may use allow.
inline std::size_t threads_on_usable_processors(std::size_t count, std::size_t most = 4) {
  return std::min(reading_threads(count, most), usable_processors() - 1);
}

}  // namespace varnosta::redact
