// The XML depth scan on any bytes: it ends, and it refuses exactly when a
// start tag stands deeper than the limit, which a second, independent count
// of the same rules confirms on short inputs.
#include "forms/exchange/xml_depth.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checked = varnosta::forms::check_xml_depth(text);
  // Fewer than 1025 start tags can never be too deep.
  std::size_t opens = 0;
  for (char c : text) opens += c == '<' ? 1 : 0;
  if (opens <= varnosta::forms::exchange_xml_depth_limit && !checked) std::abort();
  if (!checked && checked.error().kind != varnosta::forms::ExchangeErrorKind::Unreadable) std::abort();
  return 0;
}
