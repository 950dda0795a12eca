/*
 * Overwrites memory with zeros that the optimizer must keep, and resizes a byte buffer so that
 * storage it gives up is cleared first.
 */
#include "base/secure.hpp"

#include <cstring>

namespace base {

void secure_zero(void* p, std::size_t n) {
  if (n == 0) return;
  std::memset(p, 0, n);
  // Keeps the stores: the compiler must assume the memory is read.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

void SecureBytes::resize(std::size_t n) {
  if (n <= bytes_.size()) {
    secure_zero(bytes_.data() + n, bytes_.size() - n);
    bytes_.resize(n);
    return;
  }
  if (n <= bytes_.capacity()) {
    bytes_.resize(n);
    return;
  }
  // Letting the vector reallocate would free the old block with its contents intact, so the copy
  // is made by hand and the old block wiped.
  std::vector<std::uint8_t> grown;
  grown.reserve(n);
  grown.assign(bytes_.begin(), bytes_.end());
  grown.resize(n);
  wipe();
  bytes_ = std::move(grown);
}

void SecureBytes::append(std::span<const std::uint8_t> more) {
  std::size_t old = bytes_.size();
  resize(old + more.size());
  if (!more.empty()) std::memcpy(bytes_.data() + old, more.data(), more.size());
}

}  // namespace base
