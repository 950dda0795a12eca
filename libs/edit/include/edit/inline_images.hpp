#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

// The images written inline in a page's content (BI … ID … EI), and moving
// or deleting chosen ones.
namespace varnosta::edit {

struct PageInlineImage {
  std::uint64_t operation_index = 0;  // the BI operation
  std::uint64_t stream_index = 0;     // the content stream it is written in
  content::Rect box;                  // page space: the unit square under the matrix
  content::Matrix matrix;             // in force where it is drawn
};

inline constexpr std::size_t inline_image_limit = 10000;
inline constexpr std::size_t inline_image_nesting_limit = 1024;

// The image XObject an inline image stands for: Subtype /Image, its
// abbreviated keys, filter and colour space names written in full, a colour
// space it names from `colour_spaces` (the ColorSpace resources of the
// content that draws it) put in place, and its still-encoded data.
pdf::CosStream inline_image_stream(const pdf::CosDocument& document, const content::InlineImage& image,
                                   const pdf::CosDictionary& colour_spaces);

// A colour space as written in an inline image, in full: a name the
// resources hold is theirs, an abbreviation is spelt out, and so are an
// array's family and base ([/I /RGB 1 <...>]).
pdf::CosObject inline_space(const pdf::CosDocument& document, const pdf::CosObject& space,
                            const pdf::CosDictionary& colour_spaces);

// In content order; images past the limit are not listed. Content that did
// not decode whole is refused.
std::expected<std::vector<PageInlineImage>, EditError> list_inline_images(const pdf::CosDocument& document,
                                                                          std::uint64_t page_index);
// Each chosen image drawn (dx, dy) points away in page space: its
// operation wrapped in a saved state with a translation. All or nothing.
std::expected<void, EditError> move_inline_images(pdf::CosDocument& document, std::uint64_t page_index,
                                                  std::span<const std::uint64_t> selection, double dx, double dy);
// The chosen images taken out of the content. All or nothing.
std::expected<void, EditError> delete_inline_images(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::span<const std::uint64_t> selection);

}  // namespace varnosta::edit
