/*
 * Lists the glyphs a page shows by running its content through the removal walker with a glyph
 * sink set. A reader takes over a document, lists and numbers its pages once, and then serves page
 * after page. It hands the same fonts and parsed contents to each page's context and remembers the
 * largest glyph count as a size hint. The free function builds a reader for one call, and
 * ShownGlyphsAhead passes a page order and a thread count to its helper and returns the lists by
 * page index.
 */
#include "redact/shown_glyphs.hpp"

#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "pdf/page_tree_walk.hpp"
#include "redact/page_tree.hpp"
#include "redact/sanitize.hpp"

#include <fmt/format.h>

namespace varnosta::redact {

std::expected<std::vector<ShownGlyph>, RedactionError> list_shown_glyphs(const pdf::CosDocument& source,
                                                                         std::uint64_t page_index,
                                                                         std::uint64_t max_glyphs) {
  return ShownGlyphReader(source).page_glyphs(page_index, max_glyphs);
}

ShownGlyphReader::ShownGlyphReader(const pdf::CosDocument& document, std::shared_ptr<ParsedContents> parsed)
    : ShownGlyphReader(pdf::CosDocument(document), std::move(parsed)) {}

// The pages are listed from the member document_, since the parameter has been moved from by then.
// This needs document_ to be declared before pages_ in the class.
ShownGlyphReader::ShownGlyphReader(pdf::CosDocument&& document, std::shared_ptr<ParsedContents> parsed)
    : document_(std::move(document)), pages_(content::list_pages(document_)), parsed_(std::move(parsed)) {
  PageNumbering numbering = number_pages(document_, pages_);
  object_of_number_ = std::move(numbering.object_of_number);
  numbered_to_inline_page_ = numbering.inline_page;
}

std::expected<std::vector<ShownGlyph>, RedactionError> ShownGlyphReader::page_glyphs(std::uint64_t page_index,
                                                                                   std::uint64_t max_glyphs) {
  // Page indexes start at 0 and messages at 1, so index 4 is reported as page 5.
  if (page_index >= object_of_number_.size() && numbered_to_inline_page_) {
    return std::unexpected(RedactionError(
        fmt::format("page {} can't be read: {}", page_index + 1, pdf::page_written_inside_kids)));
  }
  // A numbered page may still have no object, and this is checked before the entry is
  // dereferenced.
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
  // The budget that paid for the page's streams moves on into the walk, so both draw on one
  // allowance.
  RemovalContext context = new_removal_context({}, true, statistics, std::move(budget), no_images);
  context.object_fonts = fonts_;
  context.parsed_contents = parsed_;
  // Room for as many glyphs as the fullest page read so far (up to a
  // limit): the pages of one document show alike, and a list that grows as
  // it fills moves every glyph again at each step.
  constexpr std::uint64_t most_room = 65536;
  std::vector<ShownGlyph> glyphs;
  glyphs.reserve(std::min({glyph_room_, max_glyphs, most_room}));
  context.glyph_sink = &glyphs;
  context.glyph_limit = max_glyphs;
  const WalkResult walk = walk_page_content(document_, context, content->bytes, resources);
  // Runs before the status is looked at, so the context is finished on a failed walk too.
  finish_removal_context(context);
  if (walk.status) return std::unexpected(*walk.status);
  // A partial list is never returned: reaching max_glyphs, like skipped or uncertain parsing,
  // fails the page instead of cutting the list short.
  if (walk.parser_skipped || walk.parser_uncertain || context.glyph_sink_full || context.glyph_forms_unread) {
    return std::unexpected(RedactionError::unreadable_content(page_index + 1));
  }
  glyph_room_ = std::max<std::uint64_t>(glyph_room_, glyphs.size());
  return glyphs;
}

ShownGlyphsAhead::ShownGlyphsAhead(const pdf::CosDocument& document, std::vector<std::uint64_t> order,
                                   std::size_t threads)
    : ahead_(document, std::move(order), threads,
             [](std::uint64_t, std::vector<ShownGlyph>&& glyphs) { return std::move(glyphs); }) {}

std::expected<std::vector<ShownGlyph>, RedactionError> ShownGlyphsAhead::page_glyphs(std::uint64_t page_index) {
  return ahead_.page(page_index);
}

}  // namespace varnosta::redact
