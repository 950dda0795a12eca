#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// The process-wide data-parallel worker pool: runs a group of independent
// jobs and waits until every one of them has finished. The thread that
// waits runs jobs of its own group too, so a job may itself wait for a group
// (nested waits never deadlock: every job being waited for is running).
namespace base {

class DataPool {
 public:
  // The pool of the process, started on first use with one worker per
  // hardware thread less the caller's (at least one). Its workers are named
  // "varnosta-pool-N".
  static DataPool& shared();

  // A pool of its own with `workers` threads (at least one), for tests.
  explicit DataPool(std::size_t workers);
  DataPool(const DataPool&) = delete;
  DataPool& operator=(const DataPool&) = delete;
  ~DataPool();

  // Threads that take part in a group: the workers and the waiting caller.
  std::size_t thread_count() const;

  // Runs job(0) … job(count - 1) on the workers and the calling thread and
  // returns when all have returned. Jobs run in no given order. When a job
  // throws, the first exception is rethrown here after the rest finished.
  void run(std::size_t count, const std::function<void(std::size_t)>& job);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// f(items[i]) for every item, in the order of `items`, computed on `pool` in
// at most pool.thread_count() contiguous slices.
template <class T, class F>
auto parallel_map(DataPool& pool, std::span<const T> items, F&& f)
    -> std::vector<decltype(f(items[0]))> {
  using R = decltype(f(items[0]));
  std::vector<std::vector<R>> parts;
  const std::size_t n = items.size();
  if (n == 0) return {};
  const std::size_t slices = std::min(n, pool.thread_count());
  parts.resize(slices);
  pool.run(slices, [&](std::size_t s) {
    const std::size_t begin = n * s / slices;
    const std::size_t end = n * (s + 1) / slices;
    parts[s].reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) parts[s].push_back(f(items[i]));
  });
  std::vector<R> out;
  out.reserve(n);
  for (auto& part : parts)
    for (auto& r : part) out.push_back(std::move(r));
  return out;
}

}  // namespace base
