#pragma once

#include "content/joined_content.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_content.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// What a selection of several page objects rests on: the page content read
// strictly under fixed budgets, the placements of the page's added items,
// and the list of objects that can be selected, copied or moved together.
namespace varnosta::edit {

// The budgets of group selection.
inline constexpr std::size_t selection_stream_limit = 10000;
inline constexpr std::uint64_t selection_total_bytes = 134217728;
inline constexpr std::uint64_t selection_stream_bytes = 67108864;
inline constexpr std::uint64_t selection_operation_limit = 100000;
inline constexpr std::uint64_t selection_nesting_limit = 1024;
inline constexpr std::size_t selection_object_limit = 10000;

// The page's content streams, every one intact and within the budgets; a
// page without Contents has none. Damaged or oversized content is refused.
std::expected<std::vector<ContentPart>, EditError> read_content_for_selection(const pdf::CosDocument& document,
                                                                            std::uint64_t page_index);

// Where one added item of a page is placed.
struct AddedItemPlacement {
  pdf::CosDictionary params;  // a copy of its VNAdded
  std::array<double, 4> page_box{};
  std::array<double, 4> rect{};
  content::Matrix move_origin;
  content::Matrix matrix_at_q;
  content::Matrix placement;  // its cm
  std::uint64_t stream_index = 0;
  std::uint64_t cm_index = 0;
};

struct AddedItemPlacements {
  content::JoinedContent content;  // the parsed page content, joined
  std::vector<AddedItemPlacement> placements;  // in Contents order
};

// The placements of the page's added items; empty, without reading the
// content, when the page has none.
std::expected<AddedItemPlacements, EditError> find_added_item_placements(const pdf::CosDocument& document,
                                                                        std::uint64_t page_index);

// 0 an added item, 1 a text paragraph, 2 a placed image or form, 3 a
// drawing (one painted path of the page content), 4 an image written inline
// in the page content.
enum class ObjectKind : std::uint8_t { AddedItem = 0, Text = 1, Artwork = 2, Drawing = 3, InlineImage = 4 };

// What a selection names: the kind and the index within the kind.
struct ObjectKey {
  ObjectKind kind = ObjectKind::AddedItem;
  std::uint64_t index = 0;
  friend auto operator<=>(const ObjectKey&, const ObjectKey&) = default;
};

struct SelectableObject {
  std::optional<std::string> text;
  std::uint64_t index = 0;
  ObjectKind kind = ObjectKind::AddedItem;
  const char* label = "text";  // "text", "image", "form", "drawing" or "inline image"
  std::array<double, 4> box{};  // page space, x0 < x1, y0 < y1
  bool stroked = false;  // a drawing's path is stroked
  bool filled = false;   // a drawing's path is filled
  bool invisible = false;  // a paragraph all drawn invisibly (render mode 3), as a scan's recognised text
};

// The page's added items, then its paragraphs, then its images and forms,
// then its drawings, then its inline images, each in index order. A drawing's index is its place
// among the page's drawings (paths that only clip, and those of added
// items, are counted but not listed); the drawings past the room the
// object limit leaves are not listed. Only reads.
std::expected<std::vector<SelectableObject>, EditError> select_objects_together(const pdf::CosDocument& document,
                                                                              std::uint64_t page_index);

}  // namespace varnosta::edit
