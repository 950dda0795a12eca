/*
 * Runs the page jobs of one document on worker threads and hands finished pages back through a
 * ready list with limited room. A job goes from submit into pending, is picked by a worker, read
 * from a parse the workers share, and passed by deliver into ready, where take_result or run
 * removes it; one mutex guards all these lists. A crash on a page retires the shared parse, after
 * which workers open documents of their own. With no threads, jobs run on the caller's thread
 * through an inline session. PagesInOrder sits on top and submits upcoming pages ahead of need.
 */
#include "render/extraction_pool.hpp"

#include "text/session.hpp"
#include "text/system_fonts.hpp"

#include "base/thread_name.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace varnosta::render {

namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

// A sum past the 64-bit maximum stays at the maximum instead of wrapping, so a huge cost cannot
// turn into a small one and slip under the byte budget.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Goes from Empty through Parsing to Ready, or starts at Ready when the pool is given a parse. A
// crash turns Ready into RetiredAfterReady, where each worker without a document opens its own.
// Ready also covers a parse that failed: shared_document is then null and the jobs end with an
// error.
enum class ParseState : std::uint8_t { Empty, Parsing, Ready, RetiredAfterReady, Retired };

struct ReadyEntry {
  ExtractedPageResult result;
  std::vector<Flag> valid;
  // Stored with the entry so that taking it out subtracts the amount that was added to
  // ready_bytes.
  std::uint64_t cost = 0;
};

// What one worker is running, so that the destructor can reach its flags from another thread.
// Guarded by slots_mutex; the flags mean something only while busy is set.
struct Slot {
  bool busy = false;
  PageJob job;
  Flag cancel;
  Flag valid;
  // 0: no document yet, 1: on the shared parse, 2: on the worker's own parse.
  std::uint8_t phase = 0;
  std::chrono::steady_clock::time_point since;
};

}  // namespace

// Estimates the memory a result holds while it waits. Strings and vectors count by capacity, since
// reserved but unused room is held as well.
std::uint64_t result_cost(const ExtractedPageResult& r) {
  std::uint64_t cost = 144;
  cost = add_sat(cost, 4 * std::uint64_t{r.pixels.size()});
  if (r.error) cost = add_sat(cost, r.error->capacity());
  if (r.text) {
    // With room for 10 spans, 10 line ids and 10 flags this adds 80 + 800 + 40 + 10 = 930; the
    // spans' strings follow one by one.
    cost = add_sat(cost, 80 + 80 * std::uint64_t{r.text->spans.capacity()} + 4 * r.text->line_ids.capacity() +
                             r.text->space_before.capacity());
    for (const TextSpan& s : r.text->spans) cost = add_sat(cost, s.text.capacity());
  }
  return cost;
}

// Held by shared_ptr, and each worker's closure keeps a copy, so the state outlives every thread
// that uses it.
struct ExtractionPool::Shared {
  SharedBytes bytes;
  TextExtractor templ;
  // One set of system font searches for every worker and the inline session.
  std::shared_ptr<text::SystemFontCaches> system_fonts = std::make_shared<text::SystemFontCaches>();
  std::size_t requested = 0;
  std::function<void(const PageJob&)> job_hook;

  // The queue.
  mutable std::mutex queue_mutex;
  std::condition_variable queue_changed;
  // Taken from the back, so the newest request runs first unless a caller waits for another one.
  std::vector<PageJob> pending;
  std::deque<ReadyEntry> ready;
  // Jobs from submit until their result is taken or they are withdrawn, with a running request
  // number. A job missing here is dropped at the worker's next check.
  std::unordered_map<PageJob, std::uint64_t, PageJobHash> wanted;
  // Jobs a worker holds. Every way out of a run has to erase its entry, or later requests for the
  // same job would be discarded as duplicates.
  std::unordered_set<PageJob, PageJobHash> in_progress;
  // Jobs a caller of run() waits for, with the number of callers: they run
  // and deliver even while the ready list is full, since the results that
  // fill it may be waiting for this one to be taken first.
  std::unordered_map<PageJob, std::size_t, PageJobHash> awaited;
  std::uint64_t ready_bytes = 0;
  bool closed = false;
  std::uint64_t next_request = 0;

  // The shared parse.
  std::atomic<bool> shared_alive{true};
  std::mutex parse_mutex;
  std::condition_variable parse_changed;
  ParseState parse_state = ParseState::Empty;
  detail::Document shared_document;

  std::mutex slots_mutex;
  std::vector<Slot> slots;
  std::mutex skipped_mutex;
  // Page index and whether the job was a text job: a crash in one kind does not bar the other kind
  // for the same page.
  std::set<std::pair<std::uint64_t, bool>> skipped;
  std::vector<Flag> stop_flags;

  // Threads, started with the first job.
  std::mutex start_mutex;
  bool started = false;
  std::vector<std::jthread> threads;
  std::optional<ExtractionSession> inline_session;

  void start_workers(const std::shared_ptr<Shared>& self);
  void start_inline_session();
  void worker(std::size_t number);
  void retire_shared_parse();
  void requeue(const PageJob& job);
  bool still_wanted(const PageJob& job);
  bool deliver(ExtractedPageResult result, std::vector<Flag> valid);
};

// Gives an unfinished job back. It does not look at wanted: a job withdrawn meanwhile is dropped
// by still_wanted when a worker picks it again.
void ExtractionPool::Shared::requeue(const PageJob& job) {
  {
    std::lock_guard lock(queue_mutex);
    in_progress.erase(job);
    if (!closed) pending.push_back(job);
  }
  queue_changed.notify_all();
}

// When the answer is no, the job is also released from in_progress, so the caller just moves on
// without cleaning up.
bool ExtractionPool::Shared::still_wanted(const PageJob& job) {
  std::lock_guard lock(queue_mutex);
  if (closed || !wanted.contains(job)) {
    in_progress.erase(job);
    return false;
  }
  return true;
}

// Drops the pool's reference to the shared parse. Workers still holding a copy notice shared_alive
// at their next check and let go themselves. A second call leaves the state as it is.
void ExtractionPool::Shared::retire_shared_parse() {
  shared_alive.store(false);
  {
    std::lock_guard lock(parse_mutex);
    shared_document.reset();
    parse_state = parse_state == ParseState::Ready || parse_state == ParseState::RetiredAfterReady
                      ? ParseState::RetiredAfterReady
                      : ParseState::Retired;
  }
  parse_changed.notify_all();
}

// False when the queue is closed.
bool ExtractionPool::Shared::deliver(ExtractedPageResult result, std::vector<Flag> valid) {
  const std::uint64_t cost = result_cost(result);
  // Copied before the result is moved into the ready list, as the job is still needed for the
  // lookups.
  const PageJob job = result.job;
  std::unique_lock lock(queue_mutex);
  for (;;) {
    if (closed) {
      in_progress.erase(job);
      return false;
    }
    if (!wanted.contains(job)) {
      in_progress.erase(job);
      return true;
    }
    // A result whose run was invalidated is thrown away and its job goes back to pending for
    // another run.
    if (std::any_of(valid.begin(), valid.end(), [](const Flag& f) { return !f->load(); })) {
      in_progress.erase(job);
      pending.push_back(job);
      lock.unlock();
      queue_changed.notify_all();
      return true;
    }
    // An empty ready list accepts a result of any size; otherwise one that costs more than the
    // whole byte budget would wait forever. Awaited jobs pass regardless of room.
    const bool full = !awaited.contains(job) &&
                      (ready.size() >= ready_count_budget ||
                       (!ready.empty() && add_sat(ready_bytes, cost) > ready_byte_budget));
    if (!full) break;
    // The wait is timed because the validity flags are plain atomics: changing one wakes nobody,
    // so they are looked at again every 25 ms.
    queue_changed.wait_for(lock, std::chrono::milliseconds(25));
  }
  in_progress.erase(job);
  ready_bytes = add_sat(ready_bytes, cost);
  ready.push_back(ReadyEntry{std::move(result), std::move(valid), cost});
  lock.unlock();
  queue_changed.notify_all();
  return true;
}

void ExtractionPool::Shared::worker(std::size_t number) {
  base::set_current_thread_name(fmt::format("varnosta-render-{}", number), fmt::format("vn-render-{}", number));
  const Flag stop = stop_flags[number];
  // A worker's document with the interpreter caches that go with it. It is kept from job to job
  // and dropped as a whole when its parse is retired.
  struct PageContext {
    detail::Document document;
    bool uses_shared = false;
    std::shared_ptr<tovrin::interpret::InterpSharedCaches> caches = tovrin::interpret::create_shared_caches();
  };
  std::optional<PageContext> context;
  text::GlyphScratch scratch;
  const text::PageRunSettings base_settings = detail::build_interpreter_settings(templ, system_fonts);
  while (!stop->load()) {
    if (context && context->uses_shared && !shared_alive.load()) context.reset();
    PageJob job;
    {
      std::unique_lock lock(queue_mutex);
      // A job someone waits for goes first, whatever the room left.
      const auto next = [&]() -> std::optional<std::size_t> {
        // With nobody waiting the loop starts at 0 and does not run. Otherwise it goes from the
        // newest job to the oldest: for three pending jobs, 2, 1, 0.
        for (std::size_t i = awaited.empty() ? 0 : pending.size(); i-- > 0;) {
          if (awaited.contains(pending[i])) return i;
        }
        if (!pending.empty() && ready.size() < ready_count_budget && ready_bytes < ready_byte_budget) {
          return pending.size() - 1;
        }
        return std::nullopt;
      };
      std::optional<std::size_t> at;
      while (!closed && !stop->load() && !(at = next())) queue_changed.wait_for(lock, std::chrono::milliseconds(50));
      if (closed || stop->load()) return;
      job = pending[*at];
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(*at));
      // The job has already left pending, so continuing discards this second request; the run in
      // progress delivers for it, as wanted is keyed by job and not by request.
      if (in_progress.contains(job)) continue;  // asked twice: one run
      in_progress.insert(job);
    }
    if (!still_wanted(job)) continue;
    // Fresh flags for each run, shared with the slot: cancel stops the interpreter, valid decides
    // whether the result may be delivered.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto valid = std::make_shared<std::atomic<bool>>(true);
    bool skipped_before = false;
    {
      std::lock_guard lock(skipped_mutex);
      skipped_before = skipped.contains({job.page_index, job.text != 0});
    }
    if (skipped_before) {
      ExtractedPageResult r;
      r.job = job;
      r.error = fmt::format("page {} was skipped earlier because rendering failed or took too long",
                            job.page_index + 1);
      if (!deliver(std::move(r), {valid})) return;
      continue;
    }
    {
      // Filled in before the parse below, so that the destructor can also cancel a worker that is
      // still waiting for a document.
      std::lock_guard lock(slots_mutex);
      slots[number] = Slot{true, job, cancel, valid,
                           static_cast<std::uint8_t>(!context ? 0 : context->uses_shared ? 1 : 2),
                           std::chrono::steady_clock::now()};
    }
    const auto free_slot = [&] {
      std::lock_guard lock(slots_mutex);
      slots[number].busy = false;
    };
    if (!context) {
      std::unique_lock lock(parse_mutex);
      while (parse_state == ParseState::Parsing && !stop->load() && !cancel->load()) {
        parse_changed.wait_for(lock, std::chrono::milliseconds(50));
      }
      PageContext made;
      if (parse_state == ParseState::Empty) {
        // Parsing is announced before the lock is released: other workers then wait for this parse
        // instead of starting their own, and the long work runs without the mutex.
        parse_state = ParseState::Parsing;
        lock.unlock();
        detail::Document doc;
        try {
          doc = detail::reopen_extraction_document(bytes, templ.password);
        } catch (...) {
          doc = nullptr;
        }
        lock.lock();
        // The lock was open during the parse, so the state is checked again before the document is
        // published.
        if (parse_state == ParseState::Parsing) {
          parse_state = ParseState::Ready;
          shared_document = doc;
          made = PageContext{doc, true};
        }
        lock.unlock();
        parse_changed.notify_all();
      } else if (parse_state == ParseState::Ready) {
        made = PageContext{shared_document, true};
        lock.unlock();
      } else if (parse_state == ParseState::RetiredAfterReady) {
        lock.unlock();
        if (!stop->load() && !cancel->load()) {
          try {
            // Marked as not shared, so the checks on shared_alive, which stays false from now on,
            // do not drop it.
            made = PageContext{detail::reopen_extraction_document(bytes, templ.password), false};
          } catch (...) {
            made = PageContext{nullptr, false};
          }
        }
      } else {
        lock.unlock();
      }
      context = std::move(made);
      // A stop or cancel can leave the context without a document. Going on would report that as a
      // failed parse, so the job is returned and the context dropped.
      if (stop->load() || cancel->load()) {
        free_slot();
        requeue(job);
        context.reset();
        continue;
      }
    }
    {
      std::lock_guard lock(slots_mutex);
      slots[number].phase = context->uses_shared ? 1 : 2;
    }
    // Waiting for the parse can take long, and the job may have been withdrawn meanwhile.
    if (!still_wanted(job)) {
      free_slot();
      continue;
    }
    // Another worker crashed since this context was set up. The job goes back, and the top of the
    // loop drops the context.
    if (context->uses_shared && !shared_alive.load()) {
      free_slot();
      requeue(job);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    detail::PageOutcome outcome;
    if (!context->document) {
      outcome.error = "the document could not be parsed";
    } else {
      text::PageRunSettings settings = base_settings;
      settings.interp.cancellation = cancel;
      try {
        // Inside the try block, so an exception from the hook is handled like a crash of the page
        // itself.
        if (job_hook) job_hook(job);
        outcome = detail::extract_page_text(*context->document, settings, templ, job, context->caches, &scratch);
      } catch (...) {
        outcome.error = fmt::format("renderer crashed on page {}: {}", job.page_index + 1,
                                    text::crash_message(std::current_exception()));
        outcome.crashed = true;
      }
    }
    // Freed before delivery, which may wait for room; from here on, closing the queue is what
    // releases the worker.
    free_slot();
    const bool crashed = outcome.crashed;
    if (crashed) {
      retire_shared_parse();
      std::lock_guard lock(skipped_mutex);
      skipped.insert({job.page_index, job.text != 0});
    }
    std::vector<Flag> flags{valid};
    // A crashed result is exempt: its own crash has just cleared shared_alive, so the flag would
    // send the error back to the queue instead of to the caller.
    if (context->uses_shared && !crashed) {
      // The shared parse's health at delivery: a crash elsewhere since then
      // discards this result.
      auto alive = std::make_shared<std::atomic<bool>>(shared_alive.load());
      flags.push_back(alive);
    }
    // A parse a page crashed on is not used again.
    if (crashed) context.reset();
    if (!deliver(detail::finish_page_text(job, start, std::move(outcome)), std::move(flags))) return;
  }
}

void ExtractionPool::Shared::start_workers(const std::shared_ptr<Shared>& self) {
  std::lock_guard lock(start_mutex);
  if (started) return;
  started = true;
  if (requested == 0) {
    start_inline_session();
    return;
  }
  {
    std::lock_guard slots_lock(slots_mutex);
    slots.resize(requested);
  }
  // All flags exist before the first thread starts, because workers read this vector without a
  // lock and a growing vector could move its elements.
  for (std::size_t i = 0; i < requested; ++i) stop_flags.push_back(std::make_shared<std::atomic<bool>>(false));
  for (std::size_t i = 0; i < requested; ++i) {
    try {
      threads.emplace_back([self, i] { self->worker(i); });
    } catch (const std::system_error&) {
      // A thread that cannot start is left out.
    }
  }
  // Without a single running thread nothing would empty the queue, so the jobs fall back to the
  // calling thread.
  if (threads.empty()) start_inline_session();
}

void ExtractionPool::Shared::start_inline_session() {
  // A parse handed to the pool is the session's; no worker takes it.
  ParsedDocument parsed;
  {
    std::lock_guard lock(parse_mutex);
    parsed = std::exchange(shared_document, nullptr);
  }
  inline_session.emplace(bytes, templ, std::move(parsed));
  // Replaces the session's settings with ones that use the pool's own font searches.
  inline_session->state().settings = detail::build_interpreter_settings(templ, system_fonts);
}

ExtractionPool::ExtractionPool(SharedBytes bytes, TextExtractor templ, std::size_t threads,
                               ParsedDocument parsed)
    : shared_(std::make_shared<Shared>()) {
  shared_->bytes = std::move(bytes);
  shared_->templ = std::move(templ);
  shared_->requested = threads;
  if (parsed) {
    shared_->shared_document = std::move(parsed);
    shared_->parse_state = ParseState::Ready;
  }
}

// Order matters: running jobs are cancelled first, then the threads told to stop, then the queue
// closed and waiters woken, and the join comes last. A worker waiting in deliver does not look at
// its stop flag; closed is what ends its wait.
ExtractionPool::~ExtractionPool() {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.slots_mutex);
    for (Slot& slot : s.slots) {
      if (!slot.busy) continue;
      slot.cancel->store(true);
      slot.valid->store(false);
    }
  }
  for (const Flag& f : s.stop_flags) f->store(true);
  {
    std::lock_guard lock(s.queue_mutex);
    s.closed = true;
    s.pending.clear();
    s.wanted.clear();
    s.ready.clear();
    s.ready_bytes = 0;
  }
  s.queue_changed.notify_all();
  s.parse_changed.notify_all();
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(s.start_mutex);
    threads = std::move(s.threads);
  }
  threads.clear();  // joins
}

void ExtractionPool::submit(const PageJob& job) {
  shared_->start_workers(shared_);
  {
    std::lock_guard lock(shared_->queue_mutex);
    if (shared_->closed) return;
    // Also true while the result waits in the ready list, so asking again before it is taken
    // starts no second run.
    if (shared_->wanted.contains(job)) return;
    shared_->wanted.emplace(job, shared_->next_request++);
    shared_->pending.push_back(job);
  }
  shared_->queue_changed.notify_all();
}

// A running job is not interrupted; its worker finds the entry gone at the next check and drops
// the result. A result already in the ready list stays there.
void ExtractionPool::withdraw(const PageJob& job) {
  {
    std::lock_guard lock(shared_->queue_mutex);
    shared_->wanted.erase(job);
    std::erase(shared_->pending, job);
  }
  shared_->queue_changed.notify_all();
}

// With an inline session the newest pending job is run here on the calling thread, and `wait`
// plays no part.
std::optional<ExtractedPageResult> ExtractionPool::take_result(std::chrono::milliseconds wait) {
  Shared& s = *shared_;
  if (s.inline_session) {
    PageJob job;
    {
      std::lock_guard lock(s.queue_mutex);
      if (s.pending.empty()) return std::nullopt;
      job = s.pending.back();
      s.pending.pop_back();
      s.wanted.erase(job);
    }
    return extract_page_text_on(*s.inline_session, job);
  }
  std::unique_lock lock(s.queue_mutex);
  // A fixed deadline keeps wake-ups meant for others from prolonging the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (s.ready.empty()) {
    if (s.queue_changed.wait_until(lock, deadline) == std::cv_status::timeout && s.ready.empty()) {
      return std::nullopt;
    }
  }
  ReadyEntry entry = std::move(s.ready.front());
  s.ready.pop_front();
  // Clamped because ready_bytes may have saturated: with 100 left and a cost of 150, 100 is
  // subtracted and the total ends at 0 instead of wrapping.
  s.ready_bytes -= std::min(s.ready_bytes, entry.cost);
  s.wanted.erase(entry.result.job);
  lock.unlock();
  s.queue_changed.notify_all();
  return std::move(entry.result);
}

ExtractedPageResult ExtractionPool::run(const PageJob& job) {
  submit(job);
  Shared& s = *shared_;
  if (s.inline_session) {
    for (;;) {
      std::optional<ExtractedPageResult> r = take_result(std::chrono::milliseconds(100));
      if (r && r->job == job) return std::move(*r);
    }
  }
  // The job's result is taken from wherever it stands in the ready list;
  // the results of other jobs stay where they are for their takers.
  std::unique_lock lock(s.queue_mutex);
  // A count and not a flag, as several callers may wait for the same job and the first to leave
  // must not end the priority of the rest.
  ++s.awaited[job];
  // Undoes the count on every way out, exceptions included. It takes the mutex again if the return
  // path released it, so `lock` has to be declared first and thus outlive it.
  struct Awaiting {
    Shared& s;
    const PageJob& job;
    std::unique_lock<std::mutex>& lock;
    ~Awaiting() {
      if (!lock.owns_lock()) lock.lock();
      const auto it = s.awaited.find(job);
      if (it != s.awaited.end() && --it->second == 0) s.awaited.erase(it);
    }
  };
  const Awaiting awaiting{s, job, lock};
  // Wakes workers held back by a full ready list, since this job may now pass it.
  s.queue_changed.notify_all();
  for (;;) {
    const auto it = std::find_if(s.ready.begin(), s.ready.end(),
                                 [&](const ReadyEntry& e) { return e.result.job == job; });
    if (it != s.ready.end()) {
      ReadyEntry entry = std::move(*it);
      s.ready.erase(it);
      s.ready_bytes -= std::min(s.ready_bytes, entry.cost);
      s.wanted.erase(job);
      lock.unlock();
      s.queue_changed.notify_all();
      return std::move(entry.result);
    }
    if (s.closed) {
      ExtractedPageResult closed;
      closed.job = job;
      closed.error = "the extraction pool was closed";
      return closed;
    }
    if (!s.wanted.contains(job)) {
      // Taken or withdrawn meanwhile: asked again.
      lock.unlock();
      // submit locks queue_mutex itself; calling it with the lock still held would deadlock.
      submit(job);
      lock.lock();
      continue;
    }
    s.queue_changed.wait_for(lock, std::chrono::milliseconds(100));
  }
}

// The number asked for, 0 for an inline pool; started_threads tells how many threads really run.
std::size_t ExtractionPool::worker_count() const { return shared_->requested; }
std::size_t ExtractionPool::started_threads() const {
  std::lock_guard lock(shared_->start_mutex);
  return shared_->threads.size();
}
bool ExtractionPool::has_inline_session() const {
  std::lock_guard lock(shared_->start_mutex);
  return shared_->inline_session.has_value();
}
const SharedBytes& ExtractionPool::bytes() const { return shared_->bytes; }
const TextExtractor& ExtractionPool::settings() const { return shared_->templ; }
bool ExtractionPool::shared_parse_alive() const { return shared_->shared_alive.load(); }
// Ignored once the first job has started the pool, because workers read the hook without a lock.
void ExtractionPool::set_job_hook(std::function<void(const PageJob&)> hook) {
  std::lock_guard lock(shared_->start_mutex);
  if (!shared_->started) shared_->job_hook = std::move(hook);
}

PagesInOrder::PagesInOrder(std::unique_ptr<ExtractionPool> pool, std::vector<std::uint64_t> order)
    : pool_(std::move(pool)),
      order_(std::move(order)),
      window_(std::min<std::size_t>(2 * pool_->worker_count(), ready_count_budget / 2)) {}

// Moves the window and then runs the page asked for, which overtakes the pages ahead because run
// marks it as awaited. With order 0 to 9 and a window of 4, page(0) submits 1 to 4, and page(1)
// adds 5. A page not found from next_ onward is run without moving the window.
ExtractedPageResult PagesInOrder::page(std::uint64_t index) {
  const auto from = order_.begin() + static_cast<std::ptrdiff_t>(next_);
  if (const auto at = std::find(from, order_.end(), index); at != order_.end()) {
    next_ = static_cast<std::size_t>(at - order_.begin()) + 1;
    // After a jump ahead, the pages passed over are not submitted.
    submitted_ = std::max(submitted_, next_);
    while (submitted_ < std::min(order_.size(), next_ + window_)) pool_->submit(text_job(order_[submitted_++]));
  }
  return pool_->run(text_job(index));
}

std::unique_ptr<ExtractionPool> start_extraction_pool(SharedBytes bytes, std::size_t threads,
                                                      TextExtractor templ, bool inline_mode,
                                                      ParsedDocument parsed) {
  // At least one thread outside inline mode, since a count of 0 is what selects the inline
  // session.
  return std::make_unique<ExtractionPool>(std::move(bytes), std::move(templ),
                                          inline_mode ? 0 : std::max<std::size_t>(threads, 1),
                                          std::move(parsed));
}

}  // namespace varnosta::render
