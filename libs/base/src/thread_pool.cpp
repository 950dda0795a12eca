/*
 * Runs submitted jobs on a fixed set of threads that share one locked queue. Closing refuses new
 * jobs, discards queued ones and waits for those already running; the destructor does the same.
 */
#include "base/thread_pool.hpp"

#include "base/thread_name.hpp"

#include <sched.h>

#include <algorithm>
#include <new>
#include <utility>

namespace base {

ThreadPool::ThreadPool(std::size_t count, std::string full_prefix, std::string os_prefix) {
  worker_count_ = count == 0 ? 1 : count;
  workers_.reserve(worker_count_);
  for (std::size_t i = 0; i < worker_count_; ++i) {
    std::string full = full_prefix + std::to_string(i);
    std::string os = os_prefix + std::to_string(i);
    workers_.emplace_back([this, full = std::move(full), os = std::move(os)](std::stop_token stop) {
      set_current_thread_name(full, os);
      work(stop);
    });
  }
}

ThreadPool::~ThreadPool() { close(); }

bool ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

// Must be called from outside the pool, as a worker cannot join itself. A later call finds no
// workers left and does nothing more.
void ThreadPool::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
  for (auto& worker : workers_) worker.request_stop();
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  // The dropped jobs are released here, outside the lock.
}

void ThreadPool::work(std::stop_token stop) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // The wait gives false only when a stop was requested and the queue is empty.
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty() || closed_; })) return;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::bad_alloc&) {
      // Leaving the thread function this way ends the process through std::terminate.
      throw;
    } catch (...) {
      // The job owns its result; a failure it did not catch is dropped.
    }
  }
}

// With 16 hardware threads but an affinity mask of 4, the result is 4. If the mask cannot be read,
// the hardware count stands; the result is at least 1.
std::size_t usable_processors() {
  std::size_t processors = std::max(1U, std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = std::min<std::size_t>(processors, static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed))));
  }
  return processors;
}

}  // namespace base
