#pragma once

#include "content/page_view_mapping.hpp"
#include "content/pages.hpp"
#include "edit/export_page_object.hpp"
#include "edit/images.hpp"
#include "edit/text_interpreter.hpp"
#include "edit/text_model.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The page records the office, web and table exports lay out again, page by
// page over one document. Extraction never changes the document and never
// fails: what a page can't give is left out of its record, and the pages
// that lost something to a limit are listed.
namespace varnosta::edit {

// Image bytes one call delivers by default.
inline constexpr std::uint64_t export_image_output_allowance = 536870912;

// The outcome of exporting one image object, kept for its later uses.
struct ExportedImageOutcome {
  const char* format = nullptr;  // none: not delivered
  bool left_out = false;         // refused for an allowance
  pdf::SharedBuffer data;
};

// What the pages of one call share.
struct ExportContext {
  ExportContext(const pdf::CosDocument& from, bool images, std::uint64_t output_allowance);
  const pdf::CosDocument& document;
  bool include_images = true;
  std::uint64_t output_left = 0;
  // Image decoding over the whole call: the document's own allowance.
  pdf::DecodeBudget decode;
  std::map<pdf::CosObjectId, ExportedImageOutcome> image_cache;
  // A stencil's picture for each colour it is drawn in.
  std::map<std::pair<pdf::CosObjectId, std::array<std::uint8_t, 3>>, ExportedImageOutcome> stencil_cache;
  // The fonts the pages' text was read with, read once for all pages.
  DocumentFontCache fonts;
  std::vector<std::uint64_t> incomplete_pages;  // ascending, each once
  // Read without images: the pages that draw pictures and hold no text,
  // whose records are empty. Ascending, each once.
  std::vector<std::uint64_t> picture_pages;
  // The pages that show text of which none can be read (glyphs whose font
  // maps them to no characters), whose records hold no text.
  std::vector<std::uint64_t> unreadable_pages;
};

// The view scale of a page: view width (or height, when turned a quarter)
// over the box width; 1 when either is unusable.
double export_view_scale(const content::PageViewMapping& mapping);

// A page-space box given by two opposite corners, in the exported view
// space (y upwards).
std::array<double, 4> export_view_box(const content::PageViewMapping& mapping, double x0, double y0, double x1,
                                      double y1);

// One page's record; `page` is the page's entry in the document's page list
// (none when the list lacks it: the record then holds the view size alone).
ExportPageObject extract_page_objects(ExportContext& context, const content::PageViewMapping& mapping,
                                      const content::PageEntry* page, std::uint64_t page_index);

// One image use as an exported image; none for inline images and images
// that are not delivered. Sets `lost` when an allowance refused it.
std::optional<ExportImage> export_page_image(ExportContext& context, const content::PageViewMapping& mapping,
                                             const ImagePlacement& use, bool& lost);

// The records of the listed pages, in order, and the pages that lost
// content to a limit or to a content stream that did not decode to its end.
// Read without images, the pages that show pictures and hold no text (a
// scan) are listed too: their records are empty, and their pictures are
// all the page has. So are the pages whose text shows and cannot be read.
struct CollectedPageObjects {
  std::vector<ExportPageObject> pages;
  std::vector<std::uint64_t> incomplete_pages;
  std::vector<std::uint64_t> picture_pages;
  // The pages that show text of which none can be read (glyphs whose font
  // maps them to no characters), whose records hold no text.
  std::vector<std::uint64_t> unreadable_pages;
};
CollectedPageObjects collect_page_objects(const pdf::CosDocument& document,
                                          std::span<const content::PageViewMapping> pages, bool include_images,
                                          std::uint64_t output_allowance);

// Pieces of one line further apart than this many times its size stand in
// different cells or columns: well past any space between words, even in
// justified text. The records keep such pieces apart, and what reads them
// joins no two pieces further apart than that.
inline constexpr double export_piece_gap = 0.6;

// A piece of text that is only a list item's number: "12." or "3)" as it is
// read, or ".12" as a right-to-left item's number is drawn, its full stop
// on the left of its digits. Its text as it is read, or nothing.
std::optional<std::string> item_number_as_read(std::string_view text);

// The page's lines as the exports group them: a line broken where its
// pieces stand apart (a gap well past a word space, a vertical rule between
// them: table cells, columns), and the pieces of one line that the content
// draws apart joined to it (an italic word, a raised mark). `alone` marks
// the cells of table rows, which become paragraphs of their own; `styles`
// gives, per line, the stretches of its text in their own styles (ends in
// bytes of the line's text, sizes in page space), empty for a line in one
// style.
struct ExportLines {
  std::vector<TextLine> lines;
  std::vector<bool> alone;
  std::vector<std::vector<ExportTextStyle>> styles;
};
ExportLines export_text_lines(std::vector<TextLine> lines, std::span<const RuledLine> rules);

// The text paragraphs of the lines, with contents-listing lines (a title, a
// dot leader and a page number on one baseline, given as several lines)
// merged first; boxes in page space, for the caller to map.
struct ExportParagraph {
  TextParagraph paragraph;
  std::string line_text;  // its lines' texts joined by line feeds
  // The stretches of the paragraph's text in their styles, ends in bytes
  // of its text; one stretch when it is all in one style.
  std::vector<ExportTextStyle> styles;
};
std::vector<ExportParagraph> group_export_paragraphs(std::span<const TextLine> lines);
// The same, with the lines that `alone` marks each a paragraph of its own,
// and the lines' own styles (as ExportLines gives them; none: each line in
// one style).
std::vector<ExportParagraph> group_export_paragraphs(std::span<const TextLine> lines, const std::vector<bool>& alone,
                                                     std::span<const std::vector<ExportTextStyle>> styles = {});

// Whether the joined text reads as one contents line.
bool is_contents_line(std::string_view text);

}  // namespace varnosta::edit
