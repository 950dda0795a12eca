#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

// Small helpers of the writers: appending text and numbers to an output.
namespace varnosta::pdf::detail {

inline void append_text(ByteBuffer& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

inline void append_bytes(ByteBuffer& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

template <typename... Args>
void append_format(ByteBuffer& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace varnosta::pdf::detail
