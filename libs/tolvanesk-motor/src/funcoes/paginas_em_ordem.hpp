#pragma once

// Work on the pages of a long document, several at a time, taken in page
// order: the pages are read on the caller's thread (a text source is not
// shared between threads), what is worked out of each runs on a few
// threads of its own, and the answers come back to the caller one page
// after the other, as a loop over the pages would give them.
#include "base/thread_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvanesk::motor {

// How many threads work on `count` pages: none below 8 pages, at most 2
// (the text of the pages is extracted on threads of its own, which two keep
// up with; each thread more holds its own heap's memory to the end of the
// operation), and one processor left to the caller.
inline std::size_t page_work_threads(std::size_t count) {
  constexpr std::size_t most = 2;
  constexpr std::size_t fewest_pages = 8;
  if (count < fewest_pages) return 0;
  return std::min<std::size_t>(most, base::usable_processors() - 1);
}

// For i from 0 below `count`: read(i, last) on this thread gives the input
// of item i (setting `last` reads no item after it), work(input) gives its
// answer on one of `threads` threads (here, with fewer than 2, or where a
// thread gave none), and take(i, input, answer) gets it here, in order of i;
// take answering false ends the run. Each answer depends on its input only,
// so the takes are those of a loop that reads, works and takes each item in
// turn.
template <typename Input, typename Answer, typename Read, typename Work, typename Take>
void take_in_order(std::size_t count, std::size_t threads, const Read& read, const Work& work, const Take& take) {
  if (threads < 2) {
    for (std::size_t i = 0; i < count; ++i) {
      bool last = false;
      Input input = read(i, last);
      Answer answer = work(input);
      if (!take(i, input, answer) || last) return;
    }
    return;
  }
  struct Item {
    std::size_t index = 0;
    Input input;
    std::optional<Answer> answer;
    bool done = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  // Before the pool: its workers are joined before the items go.
  std::deque<Item> items;
  base::ThreadPool pool(threads, "tolvanesk-pages-", "tv-pages-");
  // Enough items ahead to keep the threads busy, few enough that the pages
  // held stay few.
  const std::size_t window = 2 * threads;
  const auto take_first = [&]() -> bool {
    Item& first = items.front();
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return first.done; });
    }
    if (!first.answer) first.answer.emplace(work(first.input));
    const bool more = take(first.index, first.input, *first.answer);
    items.pop_front();
    return more;
  };
  for (std::size_t i = 0; i < count; ++i) {
    bool last = false;
    items.push_back(Item{i, read(i, last), std::nullopt, false});
    Item* item = &items.back();
    const bool queued = pool.submit([&, item] {
      std::optional<Answer> answer;
      try {
        answer.emplace(work(item->input));
      } catch (...) {
        answer.reset();
      }
      {
        std::lock_guard lock(mutex);
        item->answer = std::move(answer);
        item->done = true;
      }
      changed.notify_all();
    });
    if (!queued) {
      std::lock_guard lock(mutex);
      item->done = true;
    }
    if (last) break;
    if (items.size() >= window && !take_first()) return;
  }
  while (!items.empty()) {
    if (!take_first()) return;
  }
}

}  // namespace tolvanesk::motor
