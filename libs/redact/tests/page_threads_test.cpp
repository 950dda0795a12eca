#include "page_threads.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstddef>

namespace {

using varnosta::redact::reading_threads;
using varnosta::redact::threads_for_items;

// The processors this process may use, restored when the test ends.
class AffinityGuard {
 public:
  AffinityGuard() { saved_ = sched_getaffinity(0, sizeof before_, &before_) == 0; }
  ~AffinityGuard() {
    if (saved_) sched_setaffinity(0, sizeof before_, &before_);
  }
  AffinityGuard(const AffinityGuard&) = delete;
  AffinityGuard& operator=(const AffinityGuard&) = delete;
  bool saved() const { return saved_; }
  // The first processor of those allowed, alone.
  bool keep_one() const {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
      }
    }
    return false;
  }

 private:
  cpu_set_t before_{};
  bool saved_ = false;
};

// A process held to one processor (`taskset -c 0`) starts no reading
// threads, whatever the machine has: they would only take turns with the
// caller on it.
TEST(PageThreads, OneUsableProcessorStartsNoThreads) {
  AffinityGuard guard;
  ASSERT_TRUE(guard.saved());
  ASSERT_TRUE(guard.keep_one());
  EXPECT_EQ(base::usable_processors(), 1U);
  EXPECT_EQ(reading_threads(10'000), 0U);
  EXPECT_EQ(threads_for_items(10'000, 1), 0U);
}

TEST(PageThreads, ThreadsFollowTheItemsAndTheLimit) {
  const std::size_t spare = base::usable_processors() - 1;
  struct Case {
    std::size_t count, per_thread, most, expected;
  };
  const Case cases[] = {
      {0, 8, 4, 0},
      {15, 8, 4, std::min<std::size_t>(1, spare)},
      {16, 8, 4, std::min<std::size_t>(2, spare)},
      {10'000, 8, 4, std::min<std::size_t>(4, spare)},
      {10'000, 8, 2, std::min<std::size_t>(2, spare)},
      {3, 1, 4, std::min<std::size_t>(3, spare)},
      {3, 0, 4, std::min<std::size_t>(3, spare)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threads_for_items(c.count, c.per_thread, c.most), c.expected)
        << c.count << " " << c.per_thread;
  }
  EXPECT_EQ(reading_threads(16), threads_for_items(16, 8));
}

}  // namespace
