#include "render/raster_rgb.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNOSTA_RGB_SSSE3 1
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace varnosta::render {

namespace {

void one_pixel(const std::uint8_t* in, std::uint8_t* out) {
  const unsigned a = in[3];
  // A premultiplied channel never exceeds its alpha in a sound raster;
  // a value past it still saturates at 255.
  for (std::size_t c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::min(255u, in[c] + 255u - a));
}

#if defined(VARNOSTA_RGB_SSSE3)
// Four pixels over white, each channel c + 255 - a by saturating bytes
// (an opaque pixel keeps its colour), in the first twelve bytes.
__attribute__((target("ssse3"))) inline __m128i four_over_white(const std::uint8_t* at) {
  const __m128i alphas = _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m128i colours = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i rest = _mm_xor_si128(_mm_shuffle_epi8(v, alphas), _mm_set1_epi8(-1));
  return _mm_shuffle_epi8(_mm_adds_epu8(v, rest), colours);
}

// Sixteen pixels at a time: the pixels done, a multiple of sixteen.
__attribute__((target("ssse3"))) std::size_t sixteen_at_a_time(const std::uint8_t* in, std::uint8_t* out,
                                                                std::size_t pixels) {
  std::size_t k = 0;
  for (; k + 16 <= pixels; k += 16, in += 64, out += 48) {
    const __m128i a = four_over_white(in);
    const __m128i b = four_over_white(in + 16);
    const __m128i c = four_over_white(in + 32);
    const __m128i d = four_over_white(in + 48);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return k;
}
#endif

}  // namespace

void raster_rgb_into(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> rgb) {
  const std::size_t pixels = std::min(rgba.size() / 4, rgb.size() / 3);
  const std::uint8_t* in = rgba.data();
  std::uint8_t* out = rgb.data();
  std::size_t k = 0;
#if defined(VARNOSTA_RGB_SSSE3)
  if (__builtin_cpu_supports("ssse3")) {
    k = sixteen_at_a_time(in, out, pixels);
    in += 4 * k;
    out += 3 * k;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time; when all four are opaque their colour bytes
    // are packed into three words.
    for (; k + 4 <= pixels; k += 4, in += 16, out += 12) {
      std::uint32_t w[4];
      std::memcpy(w, in, 16);
      if (((w[0] & w[1] & w[2] & w[3]) >> 24) != 0xFF) {
        for (std::size_t j = 0; j < 4; ++j) one_pixel(in + 4 * j, out + 3 * j);
        continue;
      }
      // Three stores of their own: a packed array copied at once would be
      // read back wider than it was written.
      const std::uint32_t first = (w[0] & 0xFFFFFFu) | (w[1] << 24);
      const std::uint32_t second = ((w[1] >> 8) & 0xFFFFu) | (w[2] << 16);
      const std::uint32_t third = ((w[2] >> 16) & 0xFFu) | (w[3] << 8);
      std::memcpy(out, &first, 4);
      std::memcpy(out + 4, &second, 4);
      std::memcpy(out + 8, &third, 4);
    }
  }
  for (; k < pixels; ++k, in += 4, out += 3) one_pixel(in, out);
}

std::vector<std::uint8_t> raster_rgb(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
  raster_rgb_into(rgba, rgb);
  return rgb;
}

}  // namespace varnosta::render
