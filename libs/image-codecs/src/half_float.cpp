/*
 * Converts between 16-bit half floats and 32-bit floats. f16_to_f32 and f32_to_f16 ask have_f16c
 * on each call and take either the processor's F16C instructions or integer arithmetic on the bit
 * patterns. Both paths follow the same rules: NaN becomes quiet and narrowing rounds to nearest
 * even. On processors other than x86 the F16C names forward to the software versions, so callers
 * find the same functions everywhere.
 */
#include "image-codecs/half_float.hpp"

#include "half_float_software.hpp"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VARNOSTA_HAVE_X86 1
#endif

namespace varnosta::image {

namespace detail {

float f16_to_f32_software(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t{h & 0x8000U} << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1FU;
  std::uint32_t mantissa = h & 0x3FFU;
  std::uint32_t bits = 0;
  if (exponent == 0x1F) {
    // Infinity, or NaN made quiet as the processor does.
    bits = sign | 0x7F800000U | (mantissa << 13) | (mantissa != 0 ? 0x00400000U : 0U);
  } else if (exponent != 0) {
    // 112 is the difference of the two biases, 127 - 15: 0x3C00 has exponent 15, which becomes 127
    // and so gives 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half is a normal float.
    int e = -1;
    // Ends because mantissa is not zero here. 0x0001 takes ten shifts, leaving e at 9 and the
    // exponent at 103, which is 2^-24.
    do {
      ++e;
      mantissa <<= 1;
    } while ((mantissa & 0x400U) == 0);
    bits = sign | static_cast<std::uint32_t>(112 - e) << 23 | ((mantissa & 0x3FFU) << 13);
  }
  return std::bit_cast<float>(bits);
}

std::uint16_t f32_to_f16_software(float value) {
  const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((f >> 16) & 0x8000U);
  const std::uint32_t exponent = (f >> 23) & 0xFFU;
  const std::uint32_t mantissa = f & 0x7FFFFFU;
  if (exponent == 0xFF) {
    if (mantissa == 0) return static_cast<std::uint16_t>(sign | 0x7C00U);
    return static_cast<std::uint16_t>(sign | 0x7E00U | (mantissa >> 13));
  }
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 0x1F) return static_cast<std::uint16_t>(sign | 0x7C00U);
  if (e <= 0) {
    // Subnormal half or zero: shift the full significand down, rounding to
    // nearest even.
    if (e < -10) return sign;
    const std::uint32_t significand = mantissa | 0x800000U;
    // Runs from 14 at e = 0 to 24 at e = -10. 2^-25 has e = -10 and sits exactly halfway, so it
    // rounds to the even 0.
    const int shift = 14 - e;
    std::uint32_t half = significand >> shift;
    const std::uint32_t rest = significand & ((1U << shift) - 1);
    const std::uint32_t halfway = 1U << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFU;
  // 65520 has half = 0x7BFF and rest = 0x1000: a tie on an odd value, so it becomes 0x7C00.
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;  // may carry into infinity
  return static_cast<std::uint16_t>(sign | half);
}

#if VARNOSTA_HAVE_X86
namespace {

// F16C, and the operating system saving the AVX registers its VEX-encoded
// instructions use.
bool detect_f16c() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool f16c = (c & (1U << 29)) != 0, osxsave = (c & (1U << 27)) != 0, avx = (c & (1U << 28)) != 0;
  if (!f16c || !osxsave || !avx) return false;
  unsigned lo = 0, hi = 0;
  // xgetbv is an illegal instruction unless OSXSAVE is set, so the check above has to come first.
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 6U) == 6U;
}

}  // namespace

bool have_f16c() {
  static const bool present = detect_f16c();
  return present;
}
// Call these two only after have_f16c has returned true; without F16C the processor cannot run
// them.
__attribute__((target("f16c"))) float f16_to_f32_f16c(std::uint16_t half) { return _cvtsh_ss(half); }
__attribute__((target("f16c"))) std::uint16_t f32_to_f16_f16c(float value) {
  return static_cast<std::uint16_t>(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT));
}
#else
bool have_f16c() { return false; }
float f16_to_f32_f16c(std::uint16_t half) { return f16_to_f32_software(half); }
std::uint16_t f32_to_f16_f16c(float value) { return f32_to_f16_software(value); }
#endif

}  // namespace detail

float f16_to_f32(std::uint16_t half) {
  return detail::have_f16c() ? detail::f16_to_f32_f16c(half) : detail::f16_to_f32_software(half);
}

std::uint16_t f32_to_f16(float value) {
  return detail::have_f16c() ? detail::f32_to_f16_f16c(value) : detail::f32_to_f16_software(value);
}

}  // namespace varnosta::image
