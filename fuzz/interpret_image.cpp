// Builds an inline image from the input (its first bytes choose the size,
// depth, colour space, Decode array and mask flag; the rest is the data)
// and decodes it at a requested size, cached and not.
#include "tovrin-interpret/interpret.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  if (size < 6) return 0;
  static const char* spaces[] = {"/G", "/RGB", "/CMYK", "/DeviceGray", "/Indexed", "/Pattern"};
  static const int depths[] = {1, 2, 4, 8, 16, 3, 0, 12};
  const int width = 1 + data[0] % 64;
  const int height = 1 + data[1] % 64;
  const int bpc = depths[data[2] % 8];
  const bool mask = data[3] & 1;
  const bool decode = data[3] & 2;
  std::string content = "q 100 0 0 100 0 0 cm BI /W " + std::to_string(width) + " /H " + std::to_string(height) +
                        " /BPC " + std::to_string(bpc) + (mask ? " /IM true" : " /CS " + std::string(spaces[data[4] % 6]));
  if (decode) content += " /D [1 0 1 0 1 0 1 0]";
  content += " ID ";
  content.append(reinterpret_cast<const char*>(data + 6), size - 6);
  content += " EI Q";
  struct Device : interpret::NullDevice {
    std::uint32_t w = 1, h = 1;
    void draw_image(const interpret::InterpImage& image, const interpret::Matrix&) {
      const auto a = interpret::decode_interp_image(image, std::pair{w, h});
      const auto b = interpret::decode_interp_image_uncached(image, std::pair{w, h});
      if (a != b) std::abort();
    }
    void draw_stencil_mask(const interpret::InterpImage& image, const interpret::Matrix&, const interpret::InterpPaint&) {
      // A stencil far larger than its drawn size comes back reduced, so it
      // is held beside the full decode only by its size; a second request
      // must give what the first did.
      const auto a = interpret::decode_alpha_mask(image, std::pair{w, h});
      const auto again = interpret::decode_alpha_mask(image, std::pair{w, h});
      if (a != again) std::abort();
      const auto full = interpret::decode_alpha_mask_uncached(image, std::pair{w, h});
      if (a && full && (a->width > full->width || a->height > full->height)) std::abort();
    }
  } device;
  device.w = 1 + data[5] % 32;
  device.h = 1 + data[5] / 32;
  auto context = interpret::context_new(interpret::Matrix::identity(), interpret::Rect{0, 0, 612, 792}, nullptr,
                                        interpret::default_settings(), interpret::create_shared_caches());
  syntax::SyntaxContentParser parser(syntax::as_bytes(content));
  interpret::run_content_ops(parser, syntax::SyntaxResources(), *context, device);
  return 0;
}
