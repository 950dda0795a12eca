#pragma once

#include "funcoes/descer/plano.hpp"
#include "funcoes/texto/editar.hpp"

#include "engine/select_objects.hpp"

#include <cstdint>
#include <span>
#include <vector>

// Pushing what stood below a grown paragraph down out of its way.
namespace tolvanesk::motor {

struct PushResult {
  std::uint64_t objects_moved = 0;
  std::uint64_t drawings_moved = 0;  // clipping paths included
  bool not_moved = false;
  PushReason reason = PushReason::None;
};

// The boxes of the listed objects of one kind, in their order.
std::vector<Box> page_object_boxes_of_kind(std::span<const varnosta::engine::PageObject> objects, std::uint8_t kind);

// Moves the items that stood below the block's area (by their boxes taken
// before the rewrite) down by the text's growth, and stretches the clips
// around it; the outcome's session may be replaced by one holding the
// pushed document. Only a document gone from the session is an error.
MotorResult<PushResult> push_below(const TextEditRequest& request, EditOutcome& outcome, const Box& area);

}  // namespace tolvanesk::motor
