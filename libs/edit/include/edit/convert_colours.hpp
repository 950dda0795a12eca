#pragma once

#include "edit/colour.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Page colour conversion: the colour operators of chosen pages, of the
// forms they draw and, on request, of their images and comment
// appearances, rewritten into one colour model. Objects that other pages
// use are converted into copies, so those pages keep their colours.
namespace varnosta::edit {

// The colour part of the graphics state, carried from one content stream
// of a page to the next; a slot is empty when no space has been set or a
// device operator set the colour directly.
struct ColourState {
  struct Saved {
    SharedColourSpace fill;
    SharedColourSpace stroke;
  };
  std::deque<Saved> saved;
  SharedColourSpace fill;
  SharedColourSpace stroke;
};
inline constexpr std::size_t colour_state_stack_limit = 512;

struct RewrittenColours {
  std::optional<pdf::ByteBuffer> content;  // only when something was rewritten
  std::uint64_t rewritten = 0;
  // Shadings, pattern paints and inline images outside the target model,
  // selections of inks whose colour cannot be told, and the colour
  // operators of a stream that could not be read through, which keep their
  // colours.
  std::uint64_t left = 0;
  // The content reader passed over part of the stream.
  bool unread = false;
};

// One content stream's colour operators rewritten into the target model.
// A stream the content reader could not read to its end is left as it is,
// so that none of its unread bytes is lost, and its colour operators count
// as left.
RewrittenColours rewrite_content_colours(std::span<const std::uint8_t> content, ColourState& state,
                                         const pdf::CosDocument& document, const pdf::CosDictionary& colour_spaces,
                                         bool pure_black, ColourTarget target);
// The same, with the palettes of the whole conversion.
RewrittenColours rewrite_content_colours(std::span<const std::uint8_t> content, ColourState& state,
                                         const pdf::CosDocument& document, const pdf::CosDictionary& colour_spaces,
                                         bool pure_black, ColourTarget target, PaletteCache& palettes);

// The operands of the target model's operator for an sRGB colour.
std::vector<double> rgb_to_colour_space(ColourTarget target, const std::array<double, 3>& rgb, bool pure_black);

// What one conversion keeps: each object converted (to the id holding its
// converted form), and the objects that pages outside the selection use.
struct ConversionState {
  std::unordered_map<pdf::CosObjectId, pdf::CosObjectId, pdf::CosObjectIdHash> converted;
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> shared;
  // The annotations that pages outside the selection list.
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> shared_annotations;
  PaletteCache palettes;
};

// The edit action "Convert colours" over the pages (from 0, in the order
// given, repeats allowed). A page index past the last fails before
// anything changes.
std::expected<ColourConversionCounts, EditError> convert_page_colours(pdf::CosDocument& document,
                                                                      std::span<const std::uint64_t> pages,
                                                                      const ColourConversionOptions& options);

// The XObjects of the resources converted; the new XObject dictionary when
// an entry had to point elsewhere. With `appearances`, the entries are
// annotations' appearance streams, each a form whatever its dictionary
// says (readers draw one without a Subtype as any other).
std::optional<pdf::CosDictionary> convert_xobjects(pdf::CosDocument& document, const pdf::CosDictionary* resources,
                                                   const ColourConversionOptions& options, ConversionState& state,
                                                   ColourConversionCounts& counts, bool copy_shared,
                                                   bool appearances = false);

// Whether an image that could not be converted needed converting.
bool image_left_unconverted(const pdf::CosDocument& document, const pdf::CosDictionary& image, ColourTarget target);

// The refusal of a conversion that found nothing to convert.
inline constexpr std::string_view nothing_to_convert_message = "nothing on those pages needed converting";

}  // namespace varnosta::edit
