#pragma once

// Every glyph a page's content shows, visible or not: text at size zero or
// squeezed to no width, text outside the crop box, text in layers that are
// off and in invisible rendering modes. Other readers extract all of it, so
// a search that is to find everything a redaction must cut reads it here,
// through the same content walk that cuts it.
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "redact/interp.hpp"
#include "redact/redaction_error.hpp"

#include "base/thread_pool.hpp"
#include "tovrin-syntax/small_vector.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::redact {

struct ShownGlyph {
  std::string text;  // its Unicode text, empty when the font gives none
  Rect box;          // page space, as the removal measures it
  // Where a Type 3 glyph's procedure paints, page space, piece by piece, as
  // the removal judges it beside `box`; empty for other glyphs.
  std::vector<Rect> painted;
  double x = 0;      // the origin, page space
  double y = 0;
  double size = 0;   // the text's vertical size on the page
  // The text-showing operation it came from, counted on the page: a new one
  // may start a new line.
  std::uint64_t run = 0;
  // Where the operation that shows it starts: in the page's joined content,
  // then in the content of each form (or soft mask group) drawn down to it.
  // Places compare in the order the content draws them. Nearly every glyph
  // is drawn from the page or a form or two down: those places are held in
  // the glyph itself, with no allocation of their own.
  tovrin::syntax::SmallVector<std::uint64_t, 3> place;
  std::array<double, 3> fill{0, 0, 0};  // its fill colour as RGB, black when not a device colour
  bool font_from_state = false;         // its font was set by a graphics state, not by Tf
  bool in_soft_mask = false;  // drawn in a soft mask's group, which shapes a mask and is not seen
  bool vertical = false;      // in vertical writing: its line runs down the page
};

// How glyph `g` follows `last` on a line: how far it stands across the line
// from it, and the gap it leaves after it along the line (negative where
// they overlap), page units. A column of vertical writing is a line that
// runs down the page.
struct GlyphStep {
  double across = 0;
  double gap = 0;
};
inline GlyphStep step_after(const ShownGlyph& last, const ShownGlyph& g) {
  if (last.vertical && g.vertical) return {g.x - last.x, last.box.y0 - g.box.y1};
  return {g.y - last.y, g.x - last.box.x1};
}

// The glyphs of page `page_index` (a page number as readers give it, a
// page object listed twice being two pages) in the order they are shown; at most
// `max_glyphs`, past which the page counts as unreadable. Unreadable content
// is refused as redaction refuses it.
std::expected<std::vector<ShownGlyph>, RedactionError> list_shown_glyphs(const pdf::CosDocument& document,
                                                                         std::uint64_t page_index,
                                                                         std::uint64_t max_glyphs = 1000000);

// list_shown_glyphs for many pages of one document: the pages are listed
// once, and a font that several pages share is read once for all of them.
// One reader serves one thread.
// `parsed`: where the pages' contents are parsed, shared with other readings
// of the operation (none: each page is parsed here).
class ShownGlyphReader {
 public:
  explicit ShownGlyphReader(const pdf::CosDocument& document, std::shared_ptr<ParsedContents> parsed = nullptr);
  // Reading through `document` itself, which it takes.
  explicit ShownGlyphReader(pdf::CosDocument&& document, std::shared_ptr<ParsedContents> parsed = nullptr);
  std::expected<std::vector<ShownGlyph>, RedactionError> page_glyphs(std::uint64_t page_index,
                                                                     std::uint64_t max_glyphs = 1000000);

 private:
  // The walk reads through a copy: a count-only walk changes nothing, but
  // it takes the document as it would for a rewrite.
  pdf::CosDocument document_;
  std::vector<content::PageEntry> pages_;
  // Page numbers as readers give them, into pages_.
  std::vector<std::optional<std::size_t>> object_of_number_;
  // The numbering ended at a page written inside a Kids array.
  bool numbered_to_inline_page_ = false;
  std::shared_ptr<ObjectFontCache> fonts_ = std::make_shared<ObjectFontCache>();
  std::shared_ptr<ParsedContents> parsed_;
  // The most glyphs a page read here has shown.
  std::uint64_t glyph_room_ = 0;
};

// The glyphs of the pages of `order`, asked for in that order, each page
// handed to `digest` (page index, its glyphs) where it was read: each page
// asked for sets the next few of the order going on up to `threads`
// threads, each with a reader of its own. A page out of the order, or one
// a thread could not read, is read and digested on the caller's thread. The
// answers are what digest makes of the ones ShownGlyphReader gives; it runs
// on several threads at once and shares no mutable state. One object serves
// one caller thread.
template <typename Answer>
class DigestedGlyphsAhead {
 public:
  using Result = std::expected<Answer, RedactionError>;
  using Digest = std::function<Answer(std::uint64_t, std::vector<ShownGlyph>&&)>;

  DigestedGlyphsAhead(const pdf::CosDocument& document, std::vector<std::uint64_t> order, std::size_t threads,
                      Digest digest, std::shared_ptr<ParsedContents> parsed = nullptr)
      : state_(std::make_unique<State>(document, std::move(digest), std::move(parsed))) {
    state_->order = std::move(order);
    if (threads > 1 && state_->order.size() > 1) {
      // Twice the threads: enough to keep them busy, few enough that the
      // pages waiting to be taken stay few.
      state_->window = 2 * threads;
      // One reader a thread: no more can be in use at once. Each is made
      // on the thread that first needs it, from a copy of the document
      // taken here.
      state_->unopened.assign(threads, document);
      state_->pool.emplace(threads, "vn-glyphs-", "vn-glyphs-");
    }
  }
  ~DigestedGlyphsAhead() {
    if (state_ && state_->pool) state_->pool->close();
  }
  DigestedGlyphsAhead(const DigestedGlyphsAhead&) = delete;
  DigestedGlyphsAhead& operator=(const DigestedGlyphsAhead&) = delete;

  Result page(std::uint64_t page_index) {
    State& s = *state_;
    if (!s.pool) return s.read(s.own_reader(), page_index);
    const auto from = s.order.begin() + static_cast<std::ptrdiff_t>(s.next);
    if (const auto at = std::find(from, s.order.end(), page_index); at != s.order.end()) {
      s.next = static_cast<std::size_t>(at - s.order.begin()) + 1;
      s.submitted = std::max(s.submitted, s.next - 1);
      while (s.submitted < std::min(s.order.size(), s.next + s.window)) s.start(s.order[s.submitted++]);
    }
    std::optional<Result> answer;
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
    return s.read(s.own_reader(), page_index);
  }

 private:
  struct State {
    State(const pdf::CosDocument& document, Digest d, std::shared_ptr<ParsedContents> p)
        : source(document), digest(std::move(d)), parsed(std::move(p)) {}
    // The caller's reader, made when first needed from `source`.
    ShownGlyphReader& own_reader() {
      if (!own) own.emplace(std::move(source), parsed);
      return *own;
    }
    pdf::CosDocument source;
    std::optional<ShownGlyphReader> own;
    Digest digest;
    std::shared_ptr<ParsedContents> parsed;
    std::vector<std::uint64_t> order;
    std::size_t next = 0;       // the place in `order` after the last page asked for
    std::size_t submitted = 0;  // how much of `order` is set going
    std::size_t window = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<ShownGlyphReader>> idle;  // the threads' readers not in use
    std::vector<pdf::CosDocument> unopened;  // the copies no thread has made a reader of yet
    std::map<std::uint64_t, std::optional<Result>> pending;  // none while being read, or when a thread failed
    std::map<std::uint64_t, bool> finished;
    // Last: its workers are joined before the rest goes.
    std::optional<base::ThreadPool> pool;

    Result read(ShownGlyphReader& reader, std::uint64_t page) {
      auto glyphs = reader.page_glyphs(page);
      if (!glyphs) return std::unexpected(std::move(glyphs.error()));
      return digest(page, std::move(*glyphs));
    }

    void start(std::uint64_t page) {
      {
        std::lock_guard lock(mutex);
        if (pending.contains(page)) return;
        pending.emplace(page, std::nullopt);
        finished[page] = false;
      }
      const bool queued = pool->submit([this, page] {
        std::optional<Result> answer;
        try {
          std::unique_ptr<ShownGlyphReader> reader;
          std::optional<pdf::CosDocument> copy;
          {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
              reader = std::move(idle.back());
              idle.pop_back();
            } else if (!unopened.empty()) {
              copy.emplace(std::move(unopened.back()));
              unopened.pop_back();
            }
          }
          // None is left where a thread failed with its reader: the caller
          // reads the page.
          if (!reader && copy) reader = std::make_unique<ShownGlyphReader>(std::move(*copy), parsed);
          if (reader) {
            answer = read(*reader, page);
            std::lock_guard lock(mutex);
            idle.push_back(std::move(reader));
          }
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
  std::unique_ptr<State> state_;
};

// The glyphs of the pages of `order`, asked for in that order, read ahead
// as DigestedGlyphsAhead reads them; the answers are the ones
// ShownGlyphReader gives.
class ShownGlyphsAhead {
 public:
  ShownGlyphsAhead(const pdf::CosDocument& document, std::vector<std::uint64_t> order, std::size_t threads);
  std::expected<std::vector<ShownGlyph>, RedactionError> page_glyphs(std::uint64_t page_index);

 private:
  DigestedGlyphsAhead<std::vector<ShownGlyph>> ahead_;
};

}  // namespace varnosta::redact
