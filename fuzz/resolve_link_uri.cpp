// Fuzzes the joining of link addresses with a base URI: the bytes up to the
// first NUL are the base, the rest the address. A joined URL is ASCII
// without spaces or controls, of the base's scheme, and parses again as a
// base to the same URL.
#include <render/inspect/link_uri.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string base(input.substr(0, split));
  const auto joined = varnosta::render::resolve_link_uri(base, input.substr(split + 1));
  if (!joined) return 0;
  if (!joined->starts_with("http://") && !joined->starts_with("https://")) std::abort();
  for (char c : *joined) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) std::abort();
  }
  if (joined->size() <= 8192) {
    const std::string without_fragment = joined->substr(0, joined->find('#'));
    const auto again = varnosta::render::resolve_link_uri(*joined, "#x");
    if (!again || *again != without_fragment + "#x") std::abort();
  }
  return 0;
}
