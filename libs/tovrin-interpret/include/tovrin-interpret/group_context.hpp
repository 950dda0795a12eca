#pragma once

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/page.hpp"

#include <cstdint>
#include <memory>

// What a device needs to draw an isolated CMYK transparency group apart:
// a snapshot of the interpreter taken as the group's content starts.
namespace tovrin::interpret {

struct GroupContext {
  // The top state, its clip flags left out.
  InterpGraphicsState state;
  InterpSettings settings;
  Matrix base_transform;
  // The top of the clip-rectangle stack, (0, 0, 1, 1) when it is empty.
  Rect clip_rect{0, 0, 1, 1};
  std::shared_ptr<InterpSharedCaches> caches;
  InterpFormXObject form;
  syntax::SyntaxResources resources;
  std::shared_ptr<syntax::SyntaxXRef> document;
  std::uint32_t depth = 0;
};

GroupContext context_state_op_f(const InterpContext& context, const InterpFormXObject& form,
                                const syntax::SyntaxResources& resources);

// Devices that draw CMYK groups apart take the snapshot; others are not
// asked.
template <typename D>
concept TakesCmykGroups = requires(D& device, const GroupContext& group) { device.draw_cmyk_group(group); };

}  // namespace tovrin::interpret
