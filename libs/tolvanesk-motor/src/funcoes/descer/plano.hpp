#pragma once

#include "edit/text_model.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The plan of a push: which of the items below a grown paragraph move down
// with it, which clipping rectangles around it stretch, and what stops it.
namespace tolvanesk::motor {

using PushBox = varnosta::edit::Box;  // left, bottom, right, top in page space

enum class PushCategory : std::uint8_t { Paragraph = 0, Artwork = 1, Drawing = 2, Clip = 3 };
enum class PushReason : std::uint8_t { None, Page, Drawing };

struct PushCandidate {
  PushBox box{};
  PushCategory category = PushCategory::Paragraph;
  // The object's key in the page's object list, or the drawing's index.
  std::uint64_t object_key = 0;
  // 1 a paragraph, 2 an image or form, 3 a drawing or clip.
  std::uint8_t object_kind = 1;
};

struct PushGeometry {
  PushBox area{};  // the block where it stood, moved and widened as asked
  PushBox text{};  // the rewritten paragraph
  double size = 0;  // its font size
  double page_bottom = 0;
  double page_top = 0;
  // How far the new text reaches below the area's bottom.
  double growth() const { return area[1] - text[1]; }
};

struct PushPlan {
  std::vector<std::size_t> moved;  // candidate indices, in push order
  std::vector<std::pair<std::size_t, double>> clip_stretches;
  bool not_moved = false;
  PushReason reason = PushReason::None;
};

// Only for a growth above 1 point; the caller checks that.
PushPlan plan_push(std::span<const PushCandidate> candidates, const PushGeometry& geometry);

// Two boxes are the same item when each side moved by less than 1 point.
bool same_push_box(const PushBox& a, const PushBox& b);

}  // namespace tolvanesk::motor
