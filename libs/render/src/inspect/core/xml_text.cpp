// A forgiving scanner for single values of XML packets.
#include "render/inspect/inspection_context.hpp"

#include "base/utf8.hpp"

namespace varnosta::render {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The content of the first top-level element of the window named `name`.
std::optional<std::string_view> seek(std::string_view window, std::string_view name) {
  // Local names of the elements still open in the window, outermost last to close. A match counts
  // only while this is empty, so an element of the same name deeper inside is passed over.
  std::vector<std::string_view> open;
  // For "<a><b>x</b></a>" and the name "a" this becomes 3. The closing tag found at 11 empties the
  // stack again, so the result is the 8 characters "<b>x</b>".
  std::optional<std::size_t> content_start;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t lt = window.find('<', pos);
    if (lt == std::string_view::npos) return std::nullopt;
    const std::string_view at = window.substr(lt);
    const auto skip_past = [&](std::string_view end) -> bool {
      const std::size_t found = window.find(end, lt);
      if (found == std::string_view::npos) return false;
      pos = found + end.size();
      return true;
    };
    // Comments, CDATA sections and declarations are jumped over whole, so that tags written inside
    // a comment or CDATA section never reach the stack.
    if (at.starts_with("<!--")) {
      if (!skip_past("-->")) return std::nullopt;
      continue;
    }
    if (at.starts_with("<![CDATA[")) {
      if (!skip_past("]]>")) return std::nullopt;
      continue;
    }
    if (at.starts_with("<?") || at.starts_with("<!")) {
      if (!skip_past(">")) return std::nullopt;
      continue;
    }
    const std::size_t gt = window.find('>', lt);
    if (gt == std::string_view::npos) return std::nullopt;
    std::string_view inside = window.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    const bool closing = inside.starts_with('/');
    if (closing) inside.remove_prefix(1);
    const bool self_closing = !closing && inside.ends_with('/');
    std::size_t end = 0;
    while (end < inside.size() && !is_xml_space(inside[end]) && inside[end] != '/') ++end;
    std::string_view local = inside.substr(0, end);
    // The namespace prefix is ignored, so "dc:title" matches "title".
    if (const std::size_t colon = local.rfind(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
    if (closing) {
      if (open.empty() || open.back() != local) return std::nullopt;
      open.pop_back();
      if (open.empty() && content_start) return window.substr(*content_start, lt - *content_start);
      continue;
    }
    if (self_closing) {
      // A self-closing match has no content and ends the search, even if a later sibling has the
      // same name.
      if (open.empty() && local == name) return std::nullopt;
      continue;
    }
    if (open.empty() && local == name) content_start = pos;
    open.push_back(local);
  }
}

void append_utf16(std::string& out, std::string_view bytes, bool big_endian) {
  // An odd last byte is ignored.
  const std::size_t n = bytes.size() / 2;
  const auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of the
        // index consumes the low half; a surrogate without its partner becomes the replacement
        // character below.
        base::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    base::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? base::replacement_char : static_cast<char32_t>(u));
  }
}

}  // namespace

std::string xml_packet_text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    std::string out;
    if (b0 == 0xFE && b1 == 0xFF) return append_utf16(out, bytes.substr(2), true), out;
    if (b0 == 0xFF && b1 == 0xFE) return append_utf16(out, bytes.substr(2), false), out;
    // Without a byte order mark, a leading "<" shows the byte order: 00 3C is big-endian, 3C 00
    // little-endian. These bytes are content, so they are kept, while a mark is cut off.
    if (b0 == 0x00 && b1 == 0x3C) return append_utf16(out, bytes, true), out;
    if (b0 == 0x3C && b1 == 0x00) return append_utf16(out, bytes, false), out;
    if (bytes.starts_with("\xEF\xBB\xBF")) return base::utf8_lossy(bytes.substr(3));
  }
  return base::utf8_lossy(bytes);
}

// Each step searches only the content found by the step before, so the names must run from parent
// to child. The last element must hold plain text: remaining markup, even a comment, gives
// nullopt. Entities such as "&amp;" are returned as written.
std::optional<std::string> xml_path_text(std::string_view text, const std::vector<std::string_view>& path) {
  if (path.empty()) return std::nullopt;
  std::string_view window = text;
  for (std::string_view name : path) {
    auto found = seek(window, name);
    if (!found) return std::nullopt;
    window = *found;
  }
  const std::string_view trimmed = base::trim_white_space(window);
  if (trimmed.empty() || trimmed.find('<') != std::string_view::npos) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace varnosta::render
