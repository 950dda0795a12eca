#include "base/data_pool.hpp"

#include "base/thread_name.hpp"
#include "base/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace base {

namespace {

// One call of run: its jobs are claimed by index from `next`.
struct Group {
  const std::function<void(std::size_t)>* job = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;  // under the group's mutex
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;

  // Claims and runs jobs until none is left; returns how many it ran.
  void work() {
    std::size_t ran = 0;
    std::exception_ptr first;
    while (true) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      try {
        (*job)(i);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
      ++ran;
    }
    if (ran == 0) return;
    std::lock_guard lock(mutex);
    if (first && !failure) failure = first;
    done += ran;
    if (done == count) finished.notify_all();
  }
};

}  // namespace

struct DataPool::State {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::deque<std::shared_ptr<Group>> groups;
  std::vector<std::jthread> workers;

  void work(std::stop_token stop) {
    while (true) {
      std::shared_ptr<Group> group;
      {
        std::unique_lock lock(mutex);
        if (!wake.wait(lock, stop, [this] { return !groups.empty(); })) return;
        group = groups.front();
        // A group stays queued while it has unclaimed jobs, so several
        // workers can share it; the first to find it drained unqueues it.
        if (group->next.load(std::memory_order_relaxed) >= group->count) {
          groups.pop_front();
          continue;
        }
      }
      group->work();
    }
  }
};

DataPool& DataPool::shared() {
  static DataPool pool([] {
    const std::size_t processors = usable_processors();
    return processors > 1 ? processors - 1 : std::size_t(1);
  }());
  return pool;
}

DataPool::DataPool(std::size_t workers) : state_(std::make_unique<State>()) {
  workers = std::max<std::size_t>(workers, 1);
  state_->workers.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    const std::string name = "varnosta-pool-" + std::to_string(i);
    state_->workers.emplace_back([state = state_.get(), name](std::stop_token stop) {
      set_current_thread_name(name, name);
      state->work(stop);
    });
  }
}

DataPool::~DataPool() {
  for (auto& worker : state_->workers) worker.request_stop();
  state_->wake.notify_all();
  state_->workers.clear();  // joins
}

std::size_t DataPool::thread_count() const { return state_->workers.size() + 1; }

void DataPool::run(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  auto group = std::make_shared<Group>();
  group->job = &job;
  group->count = count;
  if (count > 1) {
    {
      std::lock_guard lock(state_->mutex);
      state_->groups.push_back(group);
    }
    if (count == 2) state_->wake.notify_one();
    else state_->wake.notify_all();
  }
  group->work();
  {
    std::unique_lock lock(group->mutex);
    group->finished.wait(lock, [&] { return group->done == group->count; });
  }
  if (count > 1) {
    // Drop the group from the queue if no worker got to it.
    std::lock_guard lock(state_->mutex);
    auto it = std::find(state_->groups.begin(), state_->groups.end(), group);
    if (it != state_->groups.end()) state_->groups.erase(it);
  }
  if (group->failure) std::rethrow_exception(group->failure);
}

}  // namespace base
