/*
 * Each operation computes the exact result and tests whether it fits the type, so signed overflow
 * never becomes undefined behaviour. The checked forms and narrow give nothing when it does not
 * fit; the saturating forms and clamp_to give the nearest limit instead. All are constexpr and
 * keep no state.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

// Checked and saturating arithmetic for offsets, lengths and counts read
// from untrusted input.
namespace base {

template <typename T>
constexpr std::optional<T> checked_add(T a, T b) {
  T r{};
  // The builtin tests against T itself, not the promoted int: for uint8_t, 200 + 100 is caught.
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename T>
constexpr std::optional<T> checked_sub(T a, T b) {
  T r{};
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename T>
constexpr std::optional<T> checked_mul(T a, T b) {
  T r{};
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename T>
constexpr T saturating_add(T a, T b) {
  T r{};
  if (__builtin_add_overflow(a, b, &r)) {
    if constexpr (std::is_signed_v<T>) {
      // A signed sum overflows only when both operands share a sign, so b's sign alone tells the
      // direction.
      return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
      return std::numeric_limits<T>::max();
    }
  }
  return r;
}

template <typename T>
constexpr T saturating_sub(T a, T b) {
  T r{};
  if (__builtin_sub_overflow(a, b, &r)) {
    if constexpr (std::is_signed_v<T>) {
      // Overflow needs operands of opposite signs: for int8_t, -100 - 100 gives -128.
      return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
      return T{0};
    }
  }
  return r;
}

template <typename T>
constexpr T saturating_mul(T a, T b) {
  T r{};
  if (__builtin_mul_overflow(a, b, &r)) {
    if constexpr (std::is_signed_v<T>) {
      // Neither operand can be zero here, so differing signs mean a negative product.
      return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min()
                                  : std::numeric_limits<T>::max();
    } else {
      return std::numeric_limits<T>::max();
    }
  }
  return r;
}

// The value converted to To when it fits, nothing otherwise.
template <typename To, typename From>
constexpr std::optional<To> narrow(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  // Compares by value across signedness, so -1 does not fit uint32_t.
  if (!std::in_range<To>(v)) return std::nullopt;
  return static_cast<To>(v);
}

// The value converted to To, limited to To's range.
template <typename To, typename From>
constexpr To clamp_to(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  // A plain < would convert a negative v to unsigned; here -1 to uint8_t gives 0, and 300 gives
  // 255 below.
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

}  // namespace base
