/*
 * Runs content streams for three kinds of device through one template, so the steps stay the same
 * whichever device draws. It also holds the scope guard that puts the attached state's blend mode
 * to Normal around a single glyph draw.
 */
#include "uncoloured_device.hpp"

#include "tovrin-interpret/interpret.hpp"

#include <utility>

namespace tovrin {

namespace {
template <interpret::InterpDevice D>
void run_with_device(interpret::InterpContext& context, syntax::ByteView content,
                     const syntax::SyntaxResources& resources, D& device) {
  interpret::run_nested(context, device, [&] {
    syntax::SyntaxContentParser parser(content, true, false);
    interpret::run_content_ops(parser, resources, context, device);
  });
}
}  // namespace

void run_with_uncoloured_device(interpret::InterpContext& context, syntax::ByteView content,
                                const syntax::SyntaxResources& resources, UncolouredPatternDevice& device) {
  run_with_device(context, content, resources, device);
}

void interpret_uncoloured_glyph(interpret::InterpContext& context, syntax::ByteView content,
                                const syntax::SyntaxResources& resources, UncolouredGlyphDevice& device) {
  run_with_device(context, content, resources, device);
}

UncolouredGlyphDevice::NormalBlend::NormalBlend(RasterDevice& renderer, bool drop_soft_mask) {
  interpret::InterpContext* context = renderer.attached();
  // With nothing attached state_ stays null, which tells the destructor to put nothing back.
  if (context == nullptr) return;
  // The address is held across the draw, so this state must outlive the guard.
  state_ = &context->state();
  blend_ = std::exchange(state_->blend_mode, interpret::InterpBlendMode::Normal);
  if (drop_soft_mask) {
    soft_mask_ = std::exchange(state_->soft_mask, nullptr);
    dropped_ = true;
  }
}

UncolouredGlyphDevice::NormalBlend::~NormalBlend() {
  if (state_ == nullptr) return;
  state_->blend_mode = blend_;
  // Without this test, a draw that kept its soft mask would have it overwritten by the null
  // soft_mask_.
  if (dropped_) state_->soft_mask = std::move(soft_mask_);
}

void run_with_raster_device(interpret::InterpContext& context, syntax::ByteView content,
                            const syntax::SyntaxResources& resources, RasterDevice& device) {
  run_with_device(context, content, resources, device);
}

}  // namespace tovrin
