// Fuzzes the reading of a web address out of one word of page text, as
// "find web addresses in the text" does for every word of a page: an address
// found covers bytes of the word, is those bytes (with "http://" in front of
// a "www." one), has no space or control byte, and reads back as itself.
#include "engine/web_addresses.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view word(reinterpret_cast<const char*>(data), size);
  const auto found = varnosta::engine::web_address_in_word(word);
  if (!found) return 0;
  if (found->start > word.size() || found->length > word.size() - found->start || found->length == 0) __builtin_trap();
  const std::string_view covered = word.substr(found->start, found->length);
  std::string head(covered.substr(0, 8));
  for (char& c : head) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  const bool www = head.starts_with("www.");
  if (!www && !head.starts_with("http://") && !head.starts_with("https://")) __builtin_trap();
  if (found->address != (www ? "http://" : "") + std::string(covered)) __builtin_trap();
  for (char c : found->address) {
    if (static_cast<unsigned char>(c) < 0x21) __builtin_trap();
  }
  const auto again = varnosta::engine::web_address_in_word(covered);
  if (!again || again->address != found->address || again->start != 0 || again->length != covered.size()) {
    __builtin_trap();
  }
  return 0;
}
