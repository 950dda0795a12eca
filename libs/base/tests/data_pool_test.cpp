/*
 * Runs jobs on real worker threads and checks what a caller of run may count on: it returns only
 * when each index has been handled once, even when groups are nested or jobs throw. Jobs share
 * counters with the test, so these are atomic or guarded by a mutex. parallel_map is checked for
 * results in input order.
 */
#include "base/data_pool.hpp"
#include "base/thread_name.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(DataPool, RunsEveryJobOnceAndWaits) {
  base::DataPool pool(3);
  // The calling thread counts as one more: 3 workers and the caller make 4.
  EXPECT_EQ(pool.thread_count(), 4u);
  for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    // A slot per index shows a skipped job as 0 and a repeated one as 2, which a single total
    // could hide. With a count of 0, run must simply return.
    std::vector<std::atomic<int>> hits(count);
    pool.run(count, [&](std::size_t i) { hits[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i].load(), 1) << count << " " << i;
  }
}

TEST(DataPool, NestedGroupsDoNotDeadlock) {
  // More nested waiters than workers: every level must still finish.
  base::DataPool pool(2);
  std::atomic<int> leaves = 0;
  pool.run(8, [&](std::size_t) {
    pool.run(8, [&](std::size_t) {
      pool.run(4, [&](std::size_t) { leaves.fetch_add(1); });
    });
  });
  EXPECT_EQ(leaves.load(), 8 * 8 * 4);
}

TEST(DataPool, FirstFailureReachesTheCallerAfterTheRestFinished) {
  base::DataPool pool(2);
  std::atomic<int> ran = 0;
  EXPECT_THROW(pool.run(50,
                        [&](std::size_t i) {
                          ran.fetch_add(1);
                          // Jobs 3, 13, 23, 33 and 43 throw, yet one exception comes out of run.
                          // The counter is raised before the throw, so failed jobs are among the
                          // 50.
                          if (i % 10 == 3) throw std::runtime_error("job failed");
                        }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 50);
}

TEST(DataPool, WorkersAreNamed) {
  base::DataPool pool(2);
  std::mutex mutex;
  std::set<std::string> names;
  pool.run(200, [&](std::size_t) {
    std::lock_guard lock(mutex);
    names.insert(base::current_thread_name());
  });
  for (const std::string& name : names) {
    if (name.empty()) continue;  // the calling test thread
    EXPECT_EQ(name.rfind("varnosta-pool-", 0), 0u) << name;
  }
}

TEST(ParallelMap, KeepsTheOrderOfItsInput) {
  // 10007 is a prime, so the items cannot be split into equal shares.
  std::vector<int> items(10007);
  std::iota(items.begin(), items.end(), 0);
  for (base::DataPool* pool : {&base::DataPool::shared()}) {
    auto squares = base::parallel_map(*pool, std::span<const int>(items),
                                      [](int v) { return static_cast<long>(v) * v; });
    ASSERT_EQ(squares.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(squares[i], long(i) * long(i));
  }
  base::DataPool one(1);
  EXPECT_TRUE(base::parallel_map(one, std::span<const int>(), [](int v) { return v; }).empty());
}

}  // namespace
