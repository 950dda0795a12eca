#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The five page boxes: their effective values for every page, and the edit
// that sets one box on a list of pages (to a rectangle or to the media box
// less four margins) or removes it.
namespace varnosta::organize {

// x0 y0 x1 y1 in points, with x0 < x1 and y0 < y1 once read.
struct BoxRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

// Each value is also the dictionary key it names.
enum class PageBoxKind : std::uint8_t { MediaBox = 0, CropBox = 1, BleedBox = 2, TrimBox = 3, ArtBox = 4 };

// "MediaBox" ... "ArtBox".
std::string_view page_box_key(PageBoxKind kind);

// What the edit does with the box.
struct BoxChange {
  enum class Kind : std::uint8_t { Remove = 0, SetRectangle = 1, Margins = 2 };
  Kind kind = Kind::Remove;
  // SetRectangle: two opposite corners in any order; Margins: left, bottom,
  // right, top.
  std::array<double, 4> values{};
};

struct PageBoxes {
  BoxRect media;
  BoxRect crop;
  BoxRect bleed;
  BoxRect trim;
  BoxRect art;
  friend bool operator==(const PageBoxes&, const PageBoxes&) = default;
};

// The US Letter sheet a page without a readable MediaBox has.
inline constexpr BoxRect default_media_box{0, 0, 612, 792};

// A stored box: an array whose numeric elements (resolved) are exactly four
// finite numbers, normalised, with an area; else nothing.
std::optional<BoxRect> read_box_value(const pdf::CosDocument& document, const pdf::CosObject* value);

// The effective boxes of every page in page order: the media box (inherited,
// else the default), the crop box (inherited) within it, and the bleed, trim
// and art boxes (the page's own) within it, else the crop box.
OrganizeResult<std::vector<PageBoxes>> read_page_boxes(const pdf::CosDocument& document);

// Sets or removes `box` on the listed pages; every page's new box is
// computed and checked before anything is written.
OrganizeResult<void> set_page_boxes(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                    PageBoxKind box, const BoxChange& change);

}  // namespace varnosta::organize
