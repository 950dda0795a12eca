#pragma once

#include <cstdint>
#include <span>

namespace base {

// Fills the buffer from the operating system's random source. Aborts the
// process if the kernel cannot supply randomness, which leaves nothing safe
// to do.
void os_random_bytes(std::span<std::uint8_t> out);

}  // namespace base
