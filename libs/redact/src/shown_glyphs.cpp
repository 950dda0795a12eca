#include "redact/shown_glyphs.hpp"

#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "redact/page_tree.hpp"
#include "redact/sanitize.hpp"

#include "base/thread_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace varnosta::redact {

std::expected<std::vector<ShownGlyph>, RedactionError> list_shown_glyphs(const pdf::CosDocument& source,
                                                                         std::uint64_t page_index,
                                                                         std::uint64_t max_glyphs) {
  return ShownGlyphReader(source).page_glyphs(page_index, max_glyphs);
}

ShownGlyphReader::ShownGlyphReader(const pdf::CosDocument& document)
    : document_(document),
      pages_(content::list_pages(document_)),
      object_of_number_(number_pages(document_, pages_).object_of_number) {}

std::expected<std::vector<ShownGlyph>, RedactionError> ShownGlyphReader::page_glyphs(std::uint64_t page_index,
                                                                                   std::uint64_t max_glyphs) {
  if (page_index >= object_of_number_.size() || !object_of_number_[page_index]) {
    return std::unexpected(RedactionError::unreadable_content(page_index + 1));
  }
  const pdf::CosDictionary& page = pages_[*object_of_number_[page_index]].dictionary;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto content = read_page_content_streams(document_, page, page_index, budget);
  if (!content) return std::unexpected(content.error());
  const pdf::CosDictionary resources =
      detail::resolve_resources_dict(document_, page.get("Resources")).value_or(pdf::CosDictionary{});
  RemovalStatistics statistics;
  pdf::ImageDecodeBudget no_images{0, 0};
  RemovalContext context = new_removal_context({}, true, statistics, std::move(budget), no_images);
  context.object_fonts = fonts_;
  std::vector<ShownGlyph> glyphs;
  context.glyph_sink = &glyphs;
  context.glyph_limit = max_glyphs;
  const WalkResult walk = walk_page_content(document_, context, content->bytes, resources);
  finish_removal_context(context);
  if (walk.status) return std::unexpected(*walk.status);
  if (walk.parser_skipped || walk.parser_uncertain || context.glyph_sink_full || context.glyph_forms_unread) {
    return std::unexpected(RedactionError::unreadable_content(page_index + 1));
  }
  return glyphs;
}

struct ShownGlyphsAhead::State {
  using Answer = std::expected<std::vector<ShownGlyph>, RedactionError>;
  explicit State(const pdf::CosDocument& document) : own(document) {}
  ShownGlyphReader own;  // the caller's
  std::vector<std::uint64_t> order;
  std::size_t next = 0;       // the place in `order` after the last page asked for
  std::size_t submitted = 0;  // how much of `order` is set going
  std::size_t window = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<ShownGlyphReader>> idle;  // the threads' readers not in use
  std::map<std::uint64_t, std::optional<Answer>> pending;  // none while being read, or when a thread failed
  std::map<std::uint64_t, bool> finished;
  // Last: its workers are joined before the rest goes.
  std::optional<base::ThreadPool> pool;

  void start(std::uint64_t page) {
    {
      std::lock_guard lock(mutex);
      if (pending.contains(page)) return;
      pending.emplace(page, std::nullopt);
      finished[page] = false;
    }
    const bool queued = pool->submit([this, page] {
      std::optional<Answer> answer;
      try {
        std::unique_ptr<ShownGlyphReader> reader;
        {
          std::lock_guard lock(mutex);
          reader = std::move(idle.back());
          idle.pop_back();
        }
        answer = reader->page_glyphs(page);
        std::lock_guard lock(mutex);
        idle.push_back(std::move(reader));
      } catch (...) {
        answer.reset();
      }
      {
        std::lock_guard lock(mutex);
        pending[page] = std::move(answer);
        finished[page] = true;
      }
      changed.notify_all();
    });
    if (!queued) {
      std::lock_guard lock(mutex);
      finished[page] = true;
    }
  }
};

ShownGlyphsAhead::ShownGlyphsAhead(const pdf::CosDocument& document, std::vector<std::uint64_t> order,
                                   std::size_t threads)
    : state_(std::make_unique<State>(document)) {
  state_->order = std::move(order);
  if (threads > 1 && state_->order.size() > 1) {
    // Twice the threads: enough to keep them busy, few enough that the
    // pages waiting to be taken stay few.
    state_->window = 2 * threads;
    // One reader a thread: no more can be in use at once.
    for (std::size_t t = 0; t < threads; ++t) state_->idle.push_back(std::make_unique<ShownGlyphReader>(document));
    state_->pool.emplace(threads, "vn-glyphs-", "vn-glyphs-");
  }
}

ShownGlyphsAhead::~ShownGlyphsAhead() {
  if (state_ && state_->pool) state_->pool->close();
}

std::expected<std::vector<ShownGlyph>, RedactionError> ShownGlyphsAhead::page_glyphs(std::uint64_t page_index) {
  State& s = *state_;
  if (!s.pool) return s.own.page_glyphs(page_index);
  const auto from = s.order.begin() + static_cast<std::ptrdiff_t>(s.next);
  if (const auto at = std::find(from, s.order.end(), page_index); at != s.order.end()) {
    s.next = static_cast<std::size_t>(at - s.order.begin()) + 1;
    s.submitted = std::max(s.submitted, s.next - 1);
    while (s.submitted < std::min(s.order.size(), s.next + s.window)) s.start(s.order[s.submitted++]);
  }
  std::optional<State::Answer> answer;
  {
    std::unique_lock lock(s.mutex);
    if (s.pending.contains(page_index)) {
      s.changed.wait(lock, [&] { return s.finished[page_index]; });
      answer = std::move(s.pending[page_index]);
      s.pending.erase(page_index);
      s.finished.erase(page_index);
    }
  }
  if (answer) return std::move(*answer);
  return s.own.page_glyphs(page_index);
}

}  // namespace varnosta::redact
