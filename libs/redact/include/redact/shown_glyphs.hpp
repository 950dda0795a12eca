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

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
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
  // Places compare in the order the content draws them.
  std::vector<std::uint64_t> place;
  std::array<double, 3> fill{0, 0, 0};  // its fill colour as RGB, black when not a device colour
  bool font_from_state = false;         // its font was set by a graphics state, not by Tf
  bool in_soft_mask = false;  // drawn in a soft mask's group, which shapes a mask and is not seen
};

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
class ShownGlyphReader {
 public:
  explicit ShownGlyphReader(const pdf::CosDocument& document);
  std::expected<std::vector<ShownGlyph>, RedactionError> page_glyphs(std::uint64_t page_index,
                                                                     std::uint64_t max_glyphs = 1000000);

 private:
  // The walk reads through a copy: a count-only walk changes nothing, but
  // it takes the document as it would for a rewrite.
  pdf::CosDocument document_;
  std::vector<content::PageEntry> pages_;
  // Page numbers as readers give them, into pages_.
  std::vector<std::optional<std::size_t>> object_of_number_;
  std::shared_ptr<ObjectFontCache> fonts_ = std::make_shared<ObjectFontCache>();
};

// The glyphs of the pages of `order`, asked for in that order: each page
// asked for sets the next few of the order going on up to `threads`
// threads, each with a reader of its own. A page out of the order, or one
// a thread could not read, is read on the caller's thread. The answers are
// the ones ShownGlyphReader gives. One object serves one caller thread.
class ShownGlyphsAhead {
 public:
  ShownGlyphsAhead(const pdf::CosDocument& document, std::vector<std::uint64_t> order, std::size_t threads);
  ~ShownGlyphsAhead();
  ShownGlyphsAhead(const ShownGlyphsAhead&) = delete;
  ShownGlyphsAhead& operator=(const ShownGlyphsAhead&) = delete;
  std::expected<std::vector<ShownGlyph>, RedactionError> page_glyphs(std::uint64_t page_index);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varnosta::redact
