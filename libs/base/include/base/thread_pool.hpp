#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small pool of worker threads that run queued jobs in order of arrival.
namespace base {

class ThreadPool {
 public:
  // Starts `count` workers (at least one). Worker i (from 0) is named
  // `full_prefix` + i in-process and `os_prefix` + i for the operating
  // system, whose 15-byte limit the short form is meant to fit.
  ThreadPool(std::size_t count, std::string full_prefix, std::string os_prefix);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Closes the queue and joins the workers.
  ~ThreadPool();

  // Queues a job; false (the job is dropped) once the pool is closed. A job
  // that throws loses its exception; running out of memory ends the program.
  bool submit(std::function<void()> job);

  // Stops taking jobs, drops the jobs still waiting, lets the running ones
  // finish and joins every worker. Safe to call more than once.
  void close();

  std::size_t size() const { return worker_count_; }

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_;
  bool closed_ = false;
  std::size_t worker_count_ = 0;
  std::vector<std::jthread> workers_;
};

// The processors this process may run on: fewer than the machine has where
// it is bound to some of them (taskset, a container's processor set); at
// least one.
std::size_t usable_processors();

// The most threads that read a document's pages side by side: the text
// extraction's workers and the redaction's passes over the same pages.
inline constexpr std::size_t most_page_reading_threads = 7;

}  // namespace base
