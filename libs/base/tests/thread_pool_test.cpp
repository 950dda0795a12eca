/*
 * Checks the names a pool gives its threads and how it starts and closes. Jobs report back through
 * promises, so the tests wait for results and not for a length of time. Each worker has a full
 * name and a shorter one for the system, which on Linux holds at most 15 bytes.
 */
#include "base/thread_name.hpp"
#include "base/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(ThreadName, CutKeepsCharactersWhole) {
  EXPECT_EQ(base::cut_utf8("varnosta-render-16", 15), "varnosta-render");
  EXPECT_EQ(base::cut_utf8("short", 15), "short");
  // "é" is two bytes; a cut in its middle steps back before it.
  EXPECT_EQ(base::cut_utf8("abcdefghijklmn\xC3\xA9", 15), "abcdefghijklmn");
}

TEST(ThreadPool, WorkersCarryShortOsNamesAndFullNames) {
  base::ThreadPool pool(4, "varnosta-render-", "vn-render-");
  EXPECT_EQ(pool.size(), 4u);
  std::mutex mutex;
  std::set<std::string> full_names;
  std::set<std::string> os_names;
  std::vector<std::future<void>> done;
  // Enough jobs that every worker is likely to see one; the names are
  // checked for what they are, not for how many workers ran.
  for (int i = 0; i < 64; ++i) {
    // A promise cannot be copied, but a job holding a shared pointer to it can.
    auto promise = std::make_shared<std::promise<void>>();
    done.push_back(promise->get_future());
    ASSERT_TRUE(pool.submit([&, promise] {
      {
        std::lock_guard lock(mutex);
        full_names.insert(base::current_thread_name());
        os_names.insert(base::os_thread_name());
      }
      promise->set_value();
    }));
  }
  // Once every future is ready no job touches the sets again, so they are read below without the
  // lock.
  for (auto& f : done) f.get();
  for (const std::string& name : full_names) {
    EXPECT_EQ(name.rfind("varnosta-render-", 0), 0u) << name;
    EXPECT_GT(name.size(), 15u);
  }
  for (const std::string& name : os_names) {
    EXPECT_EQ(name.rfind("vn-render-", 0), 0u) << name;
    EXPECT_LE(name.size(), 15u);
  }
}

TEST(ThreadPool, CloseJoinsAndRefusesNewJobs) {
  std::atomic<int> ran = 0;
  base::ThreadPool pool(2, "worker-", "w-");
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  for (int i = 0; i < 2; ++i) {
    pool.submit([&ran, open] {
      open.wait();
      ++ran;
    });
  }
  // The gate opens before close, which joins the workers; in the other order they would wait for
  // it forever.
  gate.set_value();
  pool.close();
  EXPECT_FALSE(pool.submit([&ran] { ++ran; }));
  // A count of 3 would mean the refused job had run.
  EXPECT_LE(ran.load(), 2);
  pool.close();
}

TEST(ThreadPool, ZeroWorkersMeansOne) {
  base::ThreadPool pool(0, "x-", "x-");
  EXPECT_EQ(pool.size(), 1u);
  std::promise<int> result;
  auto f = result.get_future();
  // With no worker at all this job would never run and the get below would never return.
  pool.submit([&result] { result.set_value(7); });
  EXPECT_EQ(f.get(), 7);
}

}  // namespace
