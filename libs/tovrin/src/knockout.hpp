#pragma once

#include "tovrin-interpret/device.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The knockout bookkeeping of the rendering device: which open layers are
// knockout layers, the record of each knockout pass (the blend modes its
// objects used), and the mode in which a group's content only erases its
// footprint.
namespace tovrin {

// One pass of a non-isolated knockout group: objects of `pass_blend_mode`
// replace what lies beneath them; others only erase, and their modes are
// kept for the passes that follow.
struct KnockoutRecord {
  std::vector<interpret::InterpBlendMode> seen_blend_modes;
  // The number of open layers when the record was pushed: it belongs to
  // the layer on top at that length.
  std::size_t layer_depth = 0;
  interpret::InterpBlendMode pass_blend_mode = interpret::InterpBlendMode::Normal;
  interpret::InterpBlendMode object_blend_mode = interpret::InterpBlendMode::Normal;
};

// How one draw is made inside the current layer.
enum class KnockoutDraw : std::uint8_t {
  // Not in a knockout layer: the ordinary compositing.
  Plain,
  // The object replaces what lies beneath it within its shape.
  Replace,
  // The object only clears its shape.
  EraseOnly,
};

class KnockoutState {
 public:
  static constexpr std::uint8_t ordinary_layer = 0;
  static constexpr std::uint8_t knockout_layer = 1;

  bool top_is_knockout() const { return !layer_kinds.empty() && layer_kinds.back() == knockout_layer; }
  // The record of the innermost layer when that layer is a knockout pass.
  KnockoutRecord* current_record();
  // Notes a mode the current pass does not draw; true when `mode` differs
  // from the current pass's (false without a current record).
  bool note_blend_mode(interpret::InterpBlendMode mode);
  // The rule for a fill, stroke or stencil of blend mode `mode`.
  KnockoutDraw draw_rule(interpret::InterpBlendMode mode);

  // One byte per open transparency layer: ordinary_layer or knockout_layer.
  std::vector<std::uint8_t> layer_kinds;
  std::vector<KnockoutRecord> knockout_records;
  // Set while a group's footprint is erased: every draw only clears its
  // shape, and groups opened meanwhile are only counted.
  bool suppress = false;
  std::uint64_t suppress_counter = 0;
  // One entry per group pushed outside a footprint erase: for a path's
  // fill-and-stroke group opened inside a knockout layer, which is drawn
  // straight into that layer (its fill and stroke replacing what lies
  // beneath them), the blend mode taken out of the state for it; else none.
  std::vector<std::optional<interpret::InterpBlendMode>> straight_groups;
  // Beside each entry, for a group drawn straight, the soft mask taken out
  // of the state for it (alive while the group is open); else null.
  std::vector<const interpret::InterpSoftMask*> straight_masks;
  // Runs of a knockout group's content made by the passes, for the page's
  // figures.
  std::uint64_t passes = 0;
};

}  // namespace tovrin
