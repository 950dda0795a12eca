/*
 * Lists, moves and deletes the inline images of a page, and builds an image XObject stream from
 * one. Listing and edits run the same scan, which follows the matrix through the page's
 * operations, so an index from the list fits an edit only while the page content is unchanged. An
 * edit collects byte-range replacements against the joined content and hands them over in one
 * call, so a failure on one image leaves the page as it was. The stream builder works apart from
 * the scan and spells out the short names inline images may use.
 */
#include "edit/inline_images.hpp"

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "pdf/filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace varnosta::edit {
namespace {

// A key without a short form comes back as it is, so "W" and "Width" both give "Width".
std::string full_key(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> keys[] = {
      {"W", "Width"},  {"H", "Height"},    {"CS", "ColorSpace"}, {"BPC", "BitsPerComponent"}, {"IM", "ImageMask"},
      {"D", "Decode"}, {"F", "Filter"},    {"DP", "DecodeParms"}, {"I", "Interpolate"},        {"L", "Length"}};
  for (const auto& [brief, full] : keys) {
    if (key == brief) return std::string(full);
  }
  return std::string(key);
}

// An unknown filter keeps its own spelling rather than failing.
std::string full_filter(std::string_view name) {
  const pdf::FilterKind kind = pdf::parse_filter_kind(name);
  return kind.tag == pdf::FilterKind::Other ? std::string(name) : std::string(pdf::filter_kind_name(kind));
}

std::string full_space(std::string_view name) {
  if (name == "G") return "DeviceGray";
  if (name == "RGB") return "DeviceRGB";
  if (name == "CMYK") return "DeviceCMYK";
  if (name == "I") return "Indexed";
  return std::string(name);
}

struct InlineScan {
  PageContent content;
  std::vector<PageInlineImage> images;
};

std::expected<InlineScan, EditError> scan_inline_images(const pdf::CosDocument& document, std::uint64_t page_index) {
  auto read = read_intact_page_for_edit(document, page_index, "edit its inline images");
  if (!read) return std::unexpected(std::move(read.error()));
  InlineScan scan{std::move(*read), {}};
  const auto& ops = scan.content.operations;
  const auto& part_ends = scan.content.joined.part_ends;
  MatrixWalk walk(inline_image_nesting_limit);
  for (std::uint64_t i = 0; i < ops.size(); ++i) {
    const content::ContentOperation& op = ops[i];
    // The walk steps over each operation, image or not, because the matrix at an image depends on
    // those before it.
    if (auto stepped = walk.step(op); !stepped) return std::unexpected(std::move(stepped.error()));
    const content::Matrix& matrix = walk.matrix();
    // Past the limit images are no longer recorded, but the walk goes on, so an error later in the
    // page still fails the scan.
    if (op.inline_image && scan.images.size() < inline_image_limit) {
      // An image fills the unit square of its space: under 200 0 0 100 50 700 the box runs from
      // (50, 700) to (250, 800).
      const content::Rect box = content::transform_rect(matrix, content::Rect{0, 0, 1, 1});
      // A matrix that flattens the square gives an empty box; NaN fails these comparisons too.
      bool valid = box.x0 < box.x1 && box.y0 < box.y1;
      for (double v : {box.x0, box.y0, box.x1, box.y1}) valid = valid && std::isfinite(v) && std::fabs(v) <= 1e9;
      if (!valid) continue;
      const std::uint64_t stream = content::content_part_index(part_ends, op.start);
      // An image whose bytes run past the end of its stream is left alone.
      if (stream !=
          content::content_part_index(part_ends, op.end > op.start ? op.end - 1 : op.start))
        continue;
      // The list position is the index callers select by. Skipped images take none: if the second
      // of three is skipped, the third gets index 1, while `operation_index` still points at its
      // operation.
      scan.images.push_back({i, stream, box, matrix});
    }
  }
  return scan;
}

// The scan an edit of chosen images starts from, refused when one is chosen
// twice or is no longer there.
std::expected<InlineScan, EditError> scan_for_inline_edit(
    const pdf::CosDocument& document, std::uint64_t page_index,
    std::span<const std::uint64_t> selection) {
  auto scan = scan_inline_images(document, page_index);
  if (!scan) return std::unexpected(std::move(scan.error()));
  // The check runs against this fresh scan, which is what lets the edits index `images` without a
  // bounds test.
  if (auto checked = check_selection(selection, scan->images.size(), "inline image"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return scan;
}

}  // namespace

pdf::CosObject inline_space(const pdf::CosDocument& document, const pdf::CosObject& space,
                            const pdf::CosDictionary& colour_spaces) {
  if (const pdf::CosName* name = space.as_name()) {
    // Resources are asked first, so a colour space stored there as "G" wins over the short form of
    // DeviceGray. One that does not resolve falls through to the name.
    if (const pdf::CosObject* resource = colour_spaces.get(name->bytes)) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *resource);
      if (resolved) return pdf::clone_object(*resolved);
    }
    return pdf::CosObject::name(full_space(name->bytes));
  }
  pdf::CosObject full = pdf::clone_object(space);
  if (pdf::CosArray* items = full.as_array()) {
    // Only the family and the base space can be short names here: [/I /RGB 255 ...] becomes
    // [/Indexed /DeviceRGB 255 ...], and the later items stay as copied.
    for (std::size_t i = 0; i < items->size() && i < 2; ++i) {
      const pdf::CosName* part = (*items)[i].as_name();
      if (part == nullptr) continue;
      // The first item names the family, so it is not looked up in the resources.
      const pdf::CosObject* resource = i == 1 ? colour_spaces.get(part->bytes) : nullptr;
      (*items)[i] = resource != nullptr ? pdf::clone_object(*resource) : pdf::CosObject::name(full_space(part->bytes));
    }
  }
  return full;
}


std::expected<std::vector<PageInlineImage>, EditError> list_inline_images(const pdf::CosDocument& document,
                                                                          std::uint64_t page_index) {
  auto scan = scan_inline_images(document, page_index);
  if (!scan) return std::unexpected(std::move(scan.error()));
  return std::move(scan->images);
}

std::expected<void, EditError> move_inline_images(pdf::CosDocument& document, std::uint64_t page_index,
                                                  std::span<const std::uint64_t> selection, double dx, double dy) {
  // An empty selection succeeds before the offsets are checked or the page is read.
  if (selection.empty()) return {};
  if (auto checked = check_move(dx, dy); !checked) return checked;
  auto scan = scan_for_inline_edit(document, page_index, selection);
  if (!scan) return std::unexpected(std::move(scan.error()));
  std::vector<ContentReplacement> replacements;
  for (const std::uint64_t index : selection) {
    const PageInlineImage& image = scan->images[index];
    // The page-space move in the image's own space, as a cm before it.
    const auto offset = offset_in_space(image.matrix, dx, dy, "inline image");
    if (!offset) return std::unexpected(std::move(offset.error()));
    const content::ContentOperation& op = scan->content.operations[image.operation_index];
    // With the matrix 200 0 0 100 50 700, a move by (20, 10) on the page is (0.1, 0.1) in the
    // image's space, so the new cm is 1 0 0 1 0.1 0.1.
    replacements.push_back(text_replacement(
        op.start, op.end,
        operation_under_matrix(scan->content.joined, op,
                               content::Matrix{1, 0, 0, 1, offset->first, offset->second})));
  }
  return replace_page_content(document, scan->content, std::move(replacements));
}

std::expected<void, EditError> delete_inline_images(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::span<const std::uint64_t> selection) {
  if (selection.empty()) return {};
  auto scan = scan_for_inline_edit(document, page_index, selection);
  if (!scan) return std::unexpected(std::move(scan.error()));
  std::vector<ContentReplacement> replacements;
  for (const std::uint64_t index : selection) {
    const content::ContentOperation& op =
        scan->content.operations[scan->images[index].operation_index];
    // Empty text drops the image's own range; a cm or q before it lies outside the range.
    replacements.push_back({op.start, op.end, {}});
  }
  return replace_page_content(document, scan->content, std::move(replacements));
}

pdf::CosStream inline_image_stream(const pdf::CosDocument& document, const content::InlineImage& image,
                                   const pdf::CosDictionary& colour_spaces) {
  pdf::CosStream stream;
  pdf::dict_set(stream.dict, "Type", pdf::CosObject::name("XObject"));
  pdf::dict_set(stream.dict, "Subtype", pdf::CosObject::name("Image"));
  for (const pdf::DictEntry& entry : image.entries.entries()) {
    const std::string key = full_key(entry.key);
    // These three are set here instead: a Length in the image, also written as L, gives way to the
    // size of the data at hand.
    if (key == "Type" || key == "Subtype" || key == "Length") continue;
    pdf::CosObject value = pdf::clone_object(entry.value);
    if (key == "ColorSpace") {
      value = inline_space(document, entry.value, colour_spaces);
    } else if (key == "Filter") {
      if (const pdf::CosName* name = entry.value.as_name()) value = pdf::CosObject::name(full_filter(name->bytes));
      if (pdf::CosArray* names = value.as_array()) {
        for (pdf::CosObject& item : *names) {
          // `name` points into `item`, so the new object is complete before the assignment
          // replaces what it was read from.
          if (const pdf::CosName* name = item.as_name()) item = pdf::CosObject::name(full_filter(name->bytes));
        }
      }
    }
    pdf::dict_set(stream.dict, key, std::move(value));
  }
  pdf::dict_set(stream.dict, "Length", pdf::CosObject::integer(static_cast<std::int64_t>(image.data.size())));
  // The bytes go in as the image holds them, which is why Filter and DecodeParms are carried over.
  stream.data = pdf::SharedBytes::from_bytes(image.data);
  return stream;
}

}  // namespace varnosta::edit
