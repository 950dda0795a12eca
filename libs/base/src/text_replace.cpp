/*
 * Replaces substrings in one left-to-right pass, and uses that to decode five basic entities.
 */
#include "base/text_replace.hpp"

namespace base {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match without advancing and loop forever.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Inserted text is not searched again: replacing "aa" with "b" in "aaa" gives "ba".
  for (std::size_t at; (at = text.find(from, pos)) != std::string_view::npos; pos = at + from.size()) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

std::string unescape_basic_entities(std::string_view text) {
  // &amp; last, so that "&amp;lt;" reads as the text "&lt;".
  std::string out = replace_all(text, "&lt;", "<");
  out = replace_all(out, "&gt;", ">");
  out = replace_all(out, "&quot;", "\"");
  out = replace_all(out, "&apos;", "'");
  return replace_all(out, "&amp;", "&");
}

}  // namespace base
