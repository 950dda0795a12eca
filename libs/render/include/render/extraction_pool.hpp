#pragma once

#include "render/extraction_session.hpp"
#include "render/text_extractor.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The page jobs of one document run on worker threads named
// "varnosta-render-" and their number (the operating system sees
// "vn-render-" and the number), over one shared parse while no page has
// crashed, then over private parses. Workers, or the inline session of a
// pool without threads, start with the first job.
namespace varnosta::render {

// The most results that wait to be taken, by count and by cost.
inline constexpr std::size_t ready_count_budget = 32;
inline constexpr std::uint64_t ready_byte_budget = 33554432;

class ExtractionPool {
 public:
  // `parsed`, when given, is `bytes` parsed with the template's password:
  // the shared parse, made ready before any job.
  ExtractionPool(SharedBytes bytes, TextExtractor templ, std::size_t threads,
                 ParsedDocument parsed = nullptr);
  // Cancels the jobs in progress, closes the queue and joins the workers,
  // which stop within one content chunk.
  ~ExtractionPool();
  ExtractionPool(const ExtractionPool&) = delete;
  ExtractionPool& operator=(const ExtractionPool&) = delete;

  // Asks for a job; the same job asked twice runs once.
  void submit(const PageJob& job);
  // A job no longer wanted: it is not run, or its result is dropped.
  void withdraw(const PageJob& job);
  // The next finished result, waiting at most `wait`. A pool without
  // threads runs its next pending job here on its inline session.
  std::optional<ExtractedPageResult> take_result(std::chrono::milliseconds wait);
  // Submits the job and waits for its result (other results taken
  // meanwhile are kept for later calls).
  ExtractedPageResult run(const PageJob& job);

  // Threads asked for (0: inline); how many were started so far.
  std::size_t worker_count() const;
  std::size_t started_threads() const;
  bool has_inline_session() const;
  const SharedBytes& bytes() const;
  const TextExtractor& settings() const;
  // Whether the shared parse is still trusted.
  bool shared_parse_alive() const;
  // Called by a worker right before it runs each job, inside the job's
  // crash guard: a test's way to make a page crash. Set before the first
  // job.
  void set_job_hook(std::function<void(const PageJob&)> hook);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// A pool with `threads` workers (at least 1), or with none when `inline_mode`
// is set; nothing starts before the first job. With `parsed` (the bytes
// parsed with the template's password) its pages are read from that parse,
// which the pool then shares, and the bytes are parsed again only after a
// page crashed.
std::unique_ptr<ExtractionPool> start_extraction_pool(SharedBytes bytes, std::size_t threads,
                                                      TextExtractor templ, bool inline_mode,
                                                      ParsedDocument parsed = nullptr);

// The pages of a pool asked for in the order of a list: each page asked
// for sets the next few of the list going, twice the workers, enough to keep
// them busy and few enough that the results waiting stay within the pool's
// room for them and the caller holds one page at a time. A page out of the
// list is read when asked for; a pool without threads reads each page as it
// is asked for.
class PagesInOrder {
 public:
  PagesInOrder(std::unique_ptr<ExtractionPool> pool, std::vector<std::uint64_t> order);
  ExtractedPageResult page(std::uint64_t index);

 private:
  std::unique_ptr<ExtractionPool> pool_;
  std::vector<std::uint64_t> order_;
  std::size_t window_ = 0;
  std::size_t next_ = 0;       // the place in `order_` after the last page asked for
  std::size_t submitted_ = 0;  // how much of `order_` is set going
};

// The cost of a result while it waits in the queue.
std::uint64_t result_cost(const ExtractedPageResult& result);

}  // namespace varnosta::render
