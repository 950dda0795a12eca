#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The covering white fill (or opaque image) that many pages paint first,
// and the small readers of the page-mark operations.
namespace varnosta::edit {

struct LeadingFillPart {
  std::uint64_t position = 0;  // in the Contents array, skipped streams counted
  pdf::CosObjectId id;
};

struct LeadingFillScan {
  std::uint8_t kind = 0;  // 0 a covering white fill, 1 a covering opaque image
  std::vector<LeadingFillPart> parts;
  std::string text;
  std::vector<std::uint64_t> part_starts;
  std::vector<std::uint64_t> part_ends;
  std::uint64_t fill_start = 0;
  std::uint64_t fill_end = 0;
};

// One content stream read with other (still encoded) data.
struct ContentOverride {
  pdf::CosObjectId id;
  pdf::ByteBuffer data;
};

inline constexpr std::uint64_t fill_scan_byte_limit = 65535;
inline constexpr std::uint64_t fill_scan_operation_limit = 4096;
inline constexpr std::size_t fill_scan_save_limit = 64;

std::optional<LeadingFillScan> find_leading_page_fill(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& page,
                                                      const ContentOverride* override_data = nullptr);

struct JoinedStrings {
  std::string text;
  std::vector<std::uint64_t> ends;  // after each separator
};
JoinedStrings concat_string_list(std::span<const std::string> parts);

pdf::SharedObject resource_entry(const pdf::CosDocument& document, const pdf::CosDictionary& resources,
                                 std::string_view category, std::string_view name);
bool object_is_true(const pdf::CosDocument& document, const pdf::CosObject* object);
bool inline_image_is_mask(const pdf::CosDictionary& entries);

// The scan's view of the state an image is drawn in.
struct FillScanState {
  bool clip_is_rect = true;
  content::Rect clip{-1.7976931348623157e308, -1.7976931348623157e308, 1.7976931348623157e308,
                     1.7976931348623157e308};
  content::Matrix ctm;
  std::uint8_t components = 1;
  bool white = false;
  bool opaque = true, no_soft_mask = true, normal_blend = true, neutral_transfer = true;
};
bool image_covers_box(const FillScanState& state, const content::Rect& box, bool eligible);

// The VNMark name of a dictionary or stream, as text.
std::optional<std::string> read_mark_name(const pdf::CosDocument& document, const pdf::CosObject& object);

// A VNBackdrop content stream and none marked VNMark /Background.
bool page_has_unmarked_backdrop(const pdf::CosDocument& document, const pdf::CosDictionary& page);
// The name is free, or holds exactly the standard Type 1 font wanted.
bool font_resource_reusable(const pdf::CosDictionary& font_resources, const pdf::CosDocument& document,
                            std::string_view name, std::string_view base_font);

}  // namespace varnosta::edit
