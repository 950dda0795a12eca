#pragma once

// Reading many pages at once: a few threads, each through a copy of the
// document of its own.
#include "base/thread_pool.hpp"
#include "pdf/document.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <vector>

namespace varnosta::pdf {

// read(copy, i, thread) for every i below `count`, several at a time, each
// of a few threads through a copy of the document of its own, started now
// and taken later: the threads read while the caller goes on with other
// work (which must leave alone what `read` uses, the copies aside). take()
// waits for the threads and gives the answers; none stands where no thread
// gave one (none ran, or one ran out of memory), and the caller reads
// those itself. An object dropped untaken waits for its threads too. One
// object serves one caller thread.
template <typename Answer>
class ReadingOnThreads {
 public:
  using Read =
      std::function<std::optional<Answer>(CosDocument& copy, std::size_t i, std::size_t thread)>;

  ReadingOnThreads(const CosDocument& document, std::size_t count, std::size_t threads, Read read)
      : state_(std::make_unique<State>(count, std::move(read))) {
    if (threads < 2) return;
    State& s = *state_;
    s.copies.assign(threads, document);
    s.finished.emplace(static_cast<std::ptrdiff_t>(threads));
    s.pool.emplace(threads, "vn-redact-read-", "vn-read-");
    for (std::size_t t = 0; t < threads; ++t) {
      const bool queued = s.pool->submit([&s, t] {
        try {
          for (std::size_t i = s.next++; i < s.answers.size(); i = s.next++)
            s.answers[i] = s.read(s.copies[t], i, t);
        } catch (...) {
        }
        s.finished->count_down();
      });
      if (!queued) s.finished->count_down();
    }
  }
  ~ReadingOnThreads() { wait(); }
  ReadingOnThreads(const ReadingOnThreads&) = delete;
  ReadingOnThreads& operator=(const ReadingOnThreads&) = delete;

  std::vector<std::optional<Answer>> take() {
    wait();
    return std::move(state_->answers);
  }

 private:
  void wait() {
    if (state_ && state_->finished && !state_->waited) {
      state_->finished->wait();
      state_->waited = true;
    }
  }
  struct State {
    State(std::size_t count, Read r) : answers(count), read(std::move(r)) {}
    std::vector<std::optional<Answer>> answers;
    Read read;
    std::vector<CosDocument> copies;
    std::atomic<std::size_t> next = 0;
    std::optional<std::latch> finished;
    bool waited = false;
    // Last: its workers are joined before the rest goes.
    std::optional<base::ThreadPool> pool;
  };
  std::unique_ptr<State> state_;
};

// The same, taken at once.
template <typename Answer, typename Read>
std::vector<std::optional<Answer>> read_on_threads(const CosDocument& document, std::size_t count,
                                                   std::size_t threads, const Read& read) {
  return ReadingOnThreads<Answer>(document, count, threads, read).take();
}

// How many threads share `count` items: none where fewer than
// `per_thread` fall to each, at most `most`, and one of the processors this
// process may use left to the rest of the program.
inline std::size_t threads_for_items(std::size_t count, std::size_t per_thread,
                                     std::size_t most = 4) {
  return std::min<std::size_t>(
      {most, base::usable_processors() - 1, count / std::max<std::size_t>(per_thread, 1)});
}

// How many threads read `count` pages: none below 16 pages, at most
// `most`.
inline std::size_t reading_threads(std::size_t count, std::size_t most = 4) {
  constexpr std::size_t pages_per_thread = 8;
  return threads_for_items(count, pages_per_thread, most);
}

}  // namespace varnosta::pdf
