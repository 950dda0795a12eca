#pragma once

#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "edit/page_mark_helpers.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The page marks written as placed content: watermarks and headers and
// footers. Each works on a copy of the document, which takes the caller's
// place only when every page succeeded.
namespace varnosta::edit {

class PlacedNestings;

// Pages are indices from 0, in the order given; with `replace` the marks of
// the kind already on those pages go first. `known`, when given, holds the
// nesting an earlier placement left on pages (apply_header_footer's
// record), taken for each page whose Contents are still those it recorded.
std::expected<void, EditError> apply_watermark(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                               const WatermarkSettings& settings, bool replace,
                                               const PlacedNestings* known = nullptr);
// Always behind the page's content; with `neutralise_backdrop` the page's
// own covering fill is ended without painting, in a copy of its stream that
// records the change, so that the background shows and its removal gives
// the fill back.
std::expected<void, EditError> apply_background(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                                const BackgroundSettings& settings, bool replace);
// `left`, when given, receives the nesting of the Contents the call left on
// the pages where it could tell it without reading them again (and nothing
// when the call fails), for a watermark placed next.
std::expected<void, EditError> apply_header_footer(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                                   const HeaderFooterSettings& settings, bool replace,
                                                   const MarkDate& date, PlacedNestings* left = nullptr);

// The drawing of a picture fitted into a box, turned and moved: the cm
// operators and the Do of its VNPic resource.
std::string picture_placement_content(const PlacedPicture& picture, double box_width, double box_height, double scale,
                                      double rotation, double offset_x, double offset_y);

// The start number of the first Bates placeholder among the texts; none
// when no text holds one.
std::optional<std::uint64_t> bates_start_number(std::span<const std::string> texts);

// The resource name under which the family's standard font can be used on
// a page with these fonts: its own name, or the name with "_1", "_2"...
std::string standard_font_resource_name(const pdf::CosDocument& document, const pdf::CosDictionary& fonts,
                                        std::uint8_t family);

}  // namespace varnosta::edit
