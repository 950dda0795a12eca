/*
 * Turns plain lines into rich text paragraphs, and rich text back into plain text. Reading back
 * takes two steps in a fixed order: markup is stripped first, then character references are
 * decoded. The caption of a line comes from Contents when that has text, otherwise from RC through
 * both steps, and is then reduced to one short line without control characters.
 */
#include "annot/rich_text.hpp"

#include "annot/drawn_text.hpp"
#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <charconv>

namespace varnosta::annot {
namespace {

// Counts decoded characters, those inside tags included, so long attributes use up the allowance
// too.
constexpr std::size_t max_markup_chars = 16384;
constexpr std::size_t max_tag_bytes = 15;
// Length between '&' and ';'. The largest code point fits in both bases: "#x10FFFF" and "#1114111"
// are 8 characters each.
constexpr std::size_t max_reference_name = 10;
constexpr std::size_t max_caption_chars = 256;

std::optional<char32_t> numeric_reference(std::string_view name) {
  // name starts after '#'
  int base = 10;
  if (!name.empty() && (name.front() == 'x' || name.front() == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  // from_chars takes no plus sign, so one is dropped here. A minus sign still fails, because value
  // is unsigned.
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value, base);
  // The first test catches overflow and a missing number, the second trailing characters, as in
  // "12a".
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

std::string rich_text_paragraph(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string out = "<p dir=\"ltr\">";
  for (char c : line) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out + "</p>";
}

std::string strip_rich_text_markup(std::string_view rich_text) {
  std::string out;
  std::string tag;
  bool in_tag = false;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < rich_text.size() && count < max_markup_chars; ++count) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(rich_text, pos);
    const std::string_view bytes = rich_text.substr(start, pos - start);
    if (!in_tag) {
      if (c == U'<') {
        in_tag = true;
        tag.clear();
      } else {
        out.append(bytes);
      }
      continue;
    }
    if (c != U'>') {
      // Only the start of a tag is kept, enough to tell its name. The size is tested before the
      // append, so the last character may run past the limit.
      if (tag.size() <= max_tag_bytes) tag.append(bytes);
      continue;
    }
    in_tag = false;
    std::string_view name = tag;
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::size_t end = 0;
    while (end < name.size()) {
      std::size_t next = end;
      const char32_t n = base::decode_utf8_lossy(name, next);
      if (n == U'/' || base::is_white_space(n)) break;
      end = next;
    }
    const std::string lower = base::ascii_lower(name.substr(0, end));
    // Closing tags count as well: "<p>a</p><p>b</p>" gives " a  b ", and line_caption_text later
    // collapses the doubled spaces.
    if (lower == "p" || lower == "br" || lower == "li" || lower == "div") out.push_back(' ');
  }
  // A tag left open drops the rest of the text.
  return out;
}

// Works in one pass and does not read its own output again, so "&amp;lt;" gives "&lt;" and not
// "<".
std::string decode_character_references(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i - 1 > max_reference_name) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    std::optional<std::string> replacement;
    if (name == "lt") replacement = "<";
    else if (name == "gt") replacement = ">";
    else if (name == "amp") replacement = "&";
    else if (name == "quot") replacement = "\"";
    else if (name == "apos") replacement = "'";
    else if (!name.empty() && name.front() == '#') {
      if (auto c = numeric_reference(name.substr(1))) {
        replacement.emplace();
        base::append_utf8(*replacement, *c);
      }
    }
    if (!replacement) {
      // An unknown reference stays as written. Only its '&' is copied before the scan goes on, so
      // in "&&amp;" the second '&' still starts a reference.
      out.push_back(text[i++]);
      continue;
    }
    out += *replacement;
    i = semi + 1;
  }
  return out;
}

std::optional<std::string> line_caption_text(const pdf::CosDictionary& line) {
  const pdf::CosObject* cap = line.get("Cap");
  if (cap == nullptr || cap->as_boolean() == nullptr || !*cap->as_boolean()) return std::nullopt;
  if (line.get("VNMeasureValue") != nullptr) return std::nullopt;
  std::string source;
  auto contents = text_entry(line, "Contents");
  if (contents && !base::is_blank(*contents)) {
    source = std::move(*contents);
  } else {
    auto rich = text_entry(line, "RC");
    if (!rich) return std::nullopt;
    // Decoding first would turn "&lt;b&gt;" into a tag, which the stripping would then remove from
    // the text.
    source = decode_character_references(strip_rich_text_markup(*rich));
  }
  // White space collapsed to single spaces, then only printable characters.
  std::string collapsed;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < source.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(source, pos);
    if (base::is_white_space(c)) {
      // A space is owed only once there is text before it, and is written only when more text
      // follows, so both ends come out trimmed.
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed.push_back(' ');
    pending_space = false;
    collapsed.append(source, start, pos - start);
  }
  std::string out;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < collapsed.size() && kept < max_caption_chars;) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(collapsed, pos);
    // Dropped control characters do not count towards the caption limit.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(collapsed, start, pos - start);
    ++kept;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace varnosta::annot
