/*
 * Reads the five boxes of each page in a PDF and sets or removes one of them on chosen pages.
 * Reading settles media first, clips crop to it, then lets bleed, trim and art fall back to crop,
 * so that order matters. A change is turned into rectangles measured against the boxes as they
 * stood before the call. Those rectangles are worked out for the whole request before the first
 * key is stored, so a refused rectangle leaves the document unchanged.
 */
#include "organize/page_boxes.hpp"

#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::organize {
namespace {

using namespace detail;

// page_box_key indexes this array with the numeric value of PageBoxKind, so the order here must
// follow that enum.
constexpr std::array<std::string_view, 5> box_keys = {"MediaBox", "CropBox", "BleedBox",
                                                      "TrimBox", "ArtBox"};

// Intersects a box with the media box: x from 0 to 700 on a page 612 wide becomes 0 to 612. Boxes
// that don't overlap, or only share an edge, give nullopt, and the negated comparisons turn away
// NaN as well.
std::optional<BoxRect> within(const std::optional<BoxRect>& box, const BoxRect& media) {
  if (!box) return std::nullopt;
  const BoxRect r{std::max(box->x0, media.x0), std::max(box->y0, media.y0),
                  std::min(box->x1, media.x1), std::min(box->y1, media.y1)};
  if (!(r.x1 - r.x0 > 0) || !(r.y1 - r.y0 > 0)) return std::nullopt;
  return r;
}

CosObject box_array(const BoxRect& r) {
  return CosObject::array({CosObject::real(r.x0), CosObject::real(r.y0), CosObject::real(r.x1),
                           CosObject::real(r.y1)});
}

const CosObject* own_or_inherited(const CosDictionary& page, const PageEntry& entry,
                                  std::string_view key) {
  // Presence alone decides. A malformed value on the page still hides the inherited one, and the
  // caller then falls back to its default.
  if (const CosObject* own = page.get(key)) return own;
  return entry.attributes.get(key);
}

PageBoxes boxes_of(const pdf::CosDocument& document, const PageEntry& entry) {
  static const CosDictionary empty;
  const SharedObject object = load(document, entry.id);
  const CosDictionary* found = object->dictionary_or_stream_dict();
  // An object without a dictionary acts as an empty page, so lookups fall through to the inherited
  // attributes and the defaults. The reference points into object, which has to stay in scope
  // until the end.
  const CosDictionary& page = found != nullptr ? *found : empty;
  PageBoxes boxes;
  boxes.media = read_box_value(document, own_or_inherited(page, entry, "MediaBox"))
                    .value_or(default_media_box);
  boxes.crop = within(read_box_value(document, own_or_inherited(page, entry, "CropBox")), boxes.media)
                   .value_or(boxes.media);
  // Bleed, trim and art are looked up on the page alone, without inheritance. They are clipped to
  // media, not to crop.
  const auto own = [&](std::string_view key) {
    return within(read_box_value(document, page.get(key)), boxes.media).value_or(boxes.crop);
  };
  boxes.bleed = own("BleedBox");
  boxes.trim = own("TrimBox");
  boxes.art = own("ArtBox");
  return boxes;
}

OrganizeError invalid(std::string text) { return OrganizeError::invalid(std::move(text)); }

OrganizeResult<BoxRect> new_box(const PageBoxes& boxes, PageBoxKind box, const BoxChange& change,
                                std::uint64_t page) {
  const BoxRect& media = boxes.media;
  const auto& v = change.values;
  BoxRect r;
  if (change.kind == BoxChange::Kind::SetRectangle) {
    if (!std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); })) {
      return std::unexpected(invalid("the rectangle is not a number"));
    }
    r = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    if (box != PageBoxKind::MediaBox) {
      r = {std::max(r.x0, media.x0), std::max(r.y0, media.y0), std::min(r.x1, media.x1),
           std::min(r.y1, media.y1)};
    }
  } else {
    if (!std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d) && d >= 0; })) {
      return std::unexpected(invalid("margins must be zero or more"));
    }
    // Margins count inwards from the media box as left, bottom, right, top: 10, 20, 30, 40 on 0 0
    // 612 792 gives 10 20 582 752. The current rectangle of the box being set plays no part.
    r = {media.x0 + v[0], media.y0 + v[1], media.x1 - v[2], media.y1 - v[3]};
  }
  const double width = r.x1 - r.x0;
  const double height = r.y1 - r.y0;
  // Finite inputs can still overflow in the subtraction: a side from -1e308 to 1e308 is infinite.
  if (!std::isfinite(width) || !std::isfinite(height)) {
    return std::unexpected(invalid("the rectangle is not a number"));
  }
  // A rectangle wholly outside the media box leaves the clipping with a zero or negative side, so
  // it is refused here too.
  if (width < 1 || height < 1) {
    return std::unexpected(invalid(fmt::format("page {} would be smaller than a point", page + 1)));
  }
  return r;
}

}  // namespace

std::string_view page_box_key(PageBoxKind kind) { return box_keys[static_cast<std::size_t>(kind)]; }

std::optional<BoxRect> read_box_value(const pdf::CosDocument& document, const CosObject* value) {
  const Held resolved = resolve_held(document, value);
  const CosArray* array = resolved.array();
  if (array == nullptr) return std::nullopt;
  std::vector<double> numbers;
  for (const CosObject& element : *array) {
    const Held item = resolve_held(document, &element, resolved.holder);
    // Elements that aren't numbers are skipped, so only the count of numbers matters. A fifth
    // number rejects the box at once, which also bounds the vector on long arrays.
    if (item->as_integer() == nullptr && item->as_real() == nullptr) continue;
    const std::optional<double> number = number_of(item.value);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (numbers.size() > 4) return std::nullopt;
  }
  if (numbers.size() != 4) return std::nullopt;
  // The corners may be stored in either order: 612 792 0 0 reads as 0 0 612 792.
  const BoxRect r{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
                  std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
  const double width = r.x1 - r.x0;
  const double height = r.y1 - r.y0;
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return std::nullopt;
  return r;
}

OrganizeResult<std::vector<PageBoxes>> read_page_boxes(const pdf::CosDocument& document) {
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<PageBoxes> boxes;
  boxes.reserve(entries->size());
  for (const PageEntry& entry : *entries) boxes.push_back(boxes_of(document, entry));
  return boxes;
}

OrganizeResult<void> set_page_boxes(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                    PageBoxKind box, const BoxChange& change) {
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Must come before the page numbers are used as indices below, since those accesses do no bounds
  // check of their own.
  if (auto checked = check_page_indices(pages, entries->size()); !checked) return checked;
  if (auto whole = check_repeated_pages_whole(*entries, pages); !whole) return whole;
  std::vector<PageBoxes> current;
  current.reserve(entries->size());
  for (const PageEntry& entry : *entries) current.push_back(boxes_of(document, entry));
  const bool removing = change.kind == BoxChange::Kind::Remove;
  if (removing && box == PageBoxKind::MediaBox) {
    return std::unexpected(invalid("the media box can't be removed"));
  }
  std::vector<BoxRect> computed;
  if (!removing) {
    computed.reserve(pages.size());
    for (const std::uint64_t page : pages) {
      auto r = new_box(current[page], box, change, page);
      if (!r) return std::unexpected(std::move(r.error()));
      computed.push_back(*r);
    }
  }
  // Just this one key is written. After a smaller media box is set, the other boxes keep their
  // stored values and are clipped when next read.
  const std::string key(page_box_key(box));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::optional<CosObject> value;
    if (!removing) value = box_array(computed[i]);
    if (auto stored = rewrite_key(document, (*entries)[pages[i]].id, key, std::move(value)); !stored) {
      return std::unexpected(OrganizeError::from_pdf(std::move(stored.error())));
    }
  }
  // With the page's own CropBox gone, an inherited one could take effect. The pages are listed
  // again to see what still applies, and where a readable crop remains, the page gets an explicit
  // CropBox equal to its media box, which hides the inherited one.
  if (removing && box == PageBoxKind::CropBox) {
    auto again = list_page_refs(document);
    if (!again) return std::unexpected(std::move(again.error()));
    for (const std::uint64_t page : pages) {
      const PageEntry& entry = (*again)[page];
      if (!read_box_value(document, entry.attributes.get("CropBox"))) continue;
      if (auto stored = rewrite_key(document, entry.id, key, box_array(current[page].media)); !stored) {
        return std::unexpected(OrganizeError::from_pdf(std::move(stored.error())));
      }
    }
  }
  return {};
}

}  // namespace varnosta::organize
