// Opens the input as a PDF and runs its first page through the content
// interpreter with a device that decodes every image it is given (cached
// and not, at the drawn size and whole) and encodes every shading paint.
#include "tovrin-interpret/interpret.hpp"

#include "tovrin-syntax/document.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace tovrin;

// Sends what the interpreter draws to two helpers, decode for images and encode for shading
// paints; a stencil mask goes through both. The entry point opens the document, builds a context
// for the first page and gives the device that context's own limits, so shadings encoded here work
// against the same RunLimits. Decoded and encoded results are dropped. The run aborts when the two
// mask decoders disagree on success, or when the context ends unbalanced.
struct DecodingDevice : interpret::NullDevice {
  explicit DecodingDevice(interpret::RunLimits& run) : limits(run) {}
  interpret::RunLimits& limits;
  void draw_image(const interpret::InterpImage& image, const interpret::Matrix& m) { decode(image, m); }
  void draw_stencil_mask(const interpret::InterpImage& image, const interpret::Matrix& m,
                         const interpret::InterpPaint& paint) {
    decode(image, m);
    encode(paint);
  }
  void draw_path(const interpret::InterpPath&, const interpret::Matrix&, const interpret::InterpPaint& paint,
                 const interpret::DrawMode&) {
    encode(paint);
  }
  void draw_rect(const interpret::Rect&, const interpret::Matrix&, const interpret::InterpPaint& paint,
                 const interpret::DrawMode&) {
    encode(paint);
  }

  void decode(const interpret::InterpImage& image, const interpret::Matrix& m) {
    // The count lasts as long as the device, so one input gets at most 64 images decoded, however
    // many it draws.
    if (++images > 64) return;
    // Estimates the drawn width from the matrix: a = 200 and c = 0 give 201. The cap comes before
    // the cast, and as the first argument of std::min it also wins over a NaN sum, because the
    // comparison is then false; with the arguments swapped, NaN would reach the integer cast.
    const auto w = static_cast<std::uint32_t>(std::min(4096.0, std::abs(m.a) + std::abs(m.c) + 1));
    const auto h = static_cast<std::uint32_t>(std::min(4096.0, std::abs(m.b) + std::abs(m.d) + 1));
    if (image.decodes_as_mask) {
      const auto cached = interpret::decode_alpha_mask(image, std::pair{w, h});
      const auto fresh = interpret::decode_alpha_mask_uncached(image, std::pair{w, h});
      // Compares only whether each decode succeeded, not the masks themselves.
      if (cached.has_value() != fresh.has_value()) std::abort();
    } else {
      (void)interpret::decode_interp_image(image, std::pair{w, h});
      (void)interpret::decode_interp_image_uncached(image);
    }
  }
  void encode(const interpret::InterpPaint& paint) {
    if (!paint.pattern) return;
    if (const auto* s = std::get_if<interpret::InterpShadingPattern>(&paint.pattern->value)) {
      const auto encoded = interpret::encode_shading(limits, *s->shading, paint.pattern_transform,
                                                     paint.transfer, 1);
      for (float x : {0.0F, 0.5F, 1.0F}) (void)interpret::gradient_color_at(limits, encoded, x);
      std::vector<interpret::InterpGradientStop> stops;
      interpret::refine_gradient_stops(limits, encoded, stops, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
      (void)interpret::mesh_color_at(limits, encoded, 0, 0);
    }
  }
  int images = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto doc = syntax::syntax_pdf_open(bytes, {});
  if (!doc || doc->pages.empty()) return 0;
  interpret::InterpSettings settings = interpret::default_settings();
  settings.image_budget = 64 << 20;
  auto context = interpret::page_context(doc->pages[0], doc->xref, settings, interpret::create_shared_caches());
  // The device keeps a reference to these limits, so the context has to outlive it; declaring it
  // second ensures that.
  DecodingDevice device(context->limits());
  interpret::run_page_content(*context, doc->pages[0], device);
  // Nothing here restores leftover states, so the run itself must come back to one state and no
  // refusals, even for content with unmatched operators.
  if (context->state_count() != 1 || context->refusal_count() != 0) std::abort();
  return 0;
}
